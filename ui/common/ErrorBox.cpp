#include "ui/common/ErrorBox.h"

#include "ui/services/Services.h"

void ShowErrorMessage(const QString& message)
{
    services::dialogs().MessageDlg(message, services::MsgKind::Error, int(services::Button::Ok),
                                   services::Button::Ok);
}

void ShowException(const std::exception& e)
{
    ShowErrorMessage(QString::fromUtf8(e.what()));
}

void ShowUnknownException()
{
    ShowErrorMessage(QStringLiteral("Неизвестная ошибка"));
}
