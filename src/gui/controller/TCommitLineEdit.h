#pragma once

#include <QLineEdit>

#include <functional>

// An edit field whose change handler runs when a changed text is committed: the operator presses
// Enter or leaves the field, or the program sets a text different from the one shown. Committing
// the text that was committed last, or setting the text already shown, runs nothing.
//
// The handler is called directly, not through a queued signal, so an error it throws travels up
// to the application's handler of escaped errors (the operator's action) or to the program code
// that set the text.
class TCommitLineEdit final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCommitLineEdit)

public:
    using THandler = std::function<void()>;

    explicit TCommitLineEdit(const QString &objectName, const QString &initialText,
                             QWidget *parent = nullptr);
    ~TCommitLineEdit() override;

    void SetChangeHandler(THandler handler) { FHandler = std::move(handler); }
    // The program's way of setting the text.
    void SetTextByProgram(const QString &text);

private:
    void Commit();

    THandler FHandler;
    QString FCommitted;
};
