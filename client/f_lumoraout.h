#pragma once

#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class Tflogout;

// The info window of a running session: time, price and limit as the server
// formatted them (shown as plain text), the Logout button and a link. It sits
// in the bottom right corner of the desktop and is never destroyed by its
// close button.
class Tflumoraout : public QWidget {
    Q_OBJECT
public:
    explicit Tflumoraout(Tflogout* logout, QWidget* parent = nullptr);

    QLabel* lltime;
    QLabel* ltime;
    QLabel* llprice;
    QLabel* lprice;
    QLabel* lllimit;
    QLabel* llimit;
    QPushButton* sblogout;
    QFrame* bevel;
    QLabel* lwww;

    // The LIMIT text: "-" and the row greyed when it is empty.
    void SetLimitText(const QString& text);

    // Show or hide one row; the rows below move up and the window shrinks.
    void ShowTimeRow(bool visible);
    void ShowPriceRow(bool visible);
    void ShowLimitRow(bool visible);

    // The address lwwwClick opens: "http://" followed by the link text.
    QString LinkAddress() const;

public slots:
    void FormShow();
    void lwwwClick();
    // Asks the logout question unless it is already showing; Yes emits
    // logoutConfirmed.
    void sblogoutClick();

signals:
    void logoutConfirmed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitHeight();

    Tflogout* m_logout;
    QGridLayout* m_rows;
};
