#pragma once

#include <QDialog>

class QLabel;

// "About ...": the program's name and version and where to reach its maker.
class Tfabout : public QDialog {
    Q_OBJECT
public:
    explicit Tfabout(QWidget* parent = nullptr);

    QLabel* lname = nullptr;
    QLabel* lversion = nullptr;
    QLabel* lemail = nullptr;
    QLabel* lwww = nullptr;

    // What a click on each link opens.
    QString WwwTarget() const;
    QString EmailTarget() const;

    // Opens a link (OpenURL); tests replace it.
    static bool (*OpenLink)(const QString& text);

public slots:
    void lwwwClick();
    void lemailClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
