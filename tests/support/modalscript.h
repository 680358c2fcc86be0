#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

namespace testsupport {

// Answers the modal dialogs a piece of code opens, in order: each step runs
// on the next modal dialog of its object name once it shows. A modal dialog
// that comes without a step, or of another name, is cancelled and listed in
// Unexpected(), so a test never hangs on it. Message boxes go through the
// box seam and never show here.
class ModalScript {
public:
    using Step = std::function<void(QDialog*)>;

    ModalScript()
        : m_previous(s_current) {
        s_current = this;
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    ~ModalScript() { s_current = m_previous; }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& Then(const char* name, Step step) {
        m_steps.push_back({QLatin1String(name), std::move(step)});
        return *this;
    }
    // Fills nothing: presses the named button of the dialog.
    ModalScript& Click(const char* name, const char* button) {
        return Then(name,
                    [button](QDialog* d) { d->findChild<QPushButton*>(QLatin1String(button))->click(); });
    }

    bool Done() const { return m_steps.empty(); }
    QStringList Unexpected() const { return m_unexpected; }
    // The names of the dialogs the steps ran on, in order.
    QStringList Seen() const { return m_seen; }

private:
    void Poll() {
        if (s_current != this)
            return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (m_steps.empty() || m_steps.front().first != dialog->objectName()) {
            m_unexpected << dialog->objectName();
            dialog->reject();
            return;
        }
        const Step step = m_steps.front().second;
        m_steps.pop_front();
        m_seen << dialog->objectName();
        step(dialog);
    }

    static inline ModalScript* s_current = nullptr;
    ModalScript* m_previous;
    QTimer m_timer;
    std::deque<std::pair<QString, Step>> m_steps;
    QStringList m_unexpected;
    QStringList m_seen;
};

} // namespace testsupport
