#include "controller/TCommitLineEdit.h"

TCommitLineEdit::TCommitLineEdit(const QString &objectName, const QString &initialText, QWidget *parent)
    : QLineEdit(initialText, parent), FCommitted(initialText)
{
    setObjectName(objectName);
    connect(this, &QLineEdit::editingFinished, this, &TCommitLineEdit::Commit);
}

TCommitLineEdit::~TCommitLineEdit() = default;

void TCommitLineEdit::SetTextByProgram(const QString &text)
{
    if (text == this->text())
        return;
    setText(text);
    Commit();
}

void TCommitLineEdit::Commit()
{
    if (text() == FCommitted)
        return;
    // Remembered before the handler runs: a text the handler rejects stays committed, so pressing
    // Enter on it again does not repeat the rejection.
    FCommitted = text();
    if (FHandler)
        FHandler();
}
