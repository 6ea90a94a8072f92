/*
 * Shows failures and the close-without-saving question through the services dialogs.
 */
#include "ui/common/ErrorBox.h"

#include "ui/services/Services.h"

void ShowException(const std::exception& e)
{
    services::showError(QString::fromUtf8(e.what()));
}

void ShowUnknownException()
{
    services::showError(QStringLiteral("Неизвестная ошибка"));
}

bool ConfirmCloseWithoutSaving()
{
    // Any answer other than Yes gives false, so the window stays open.
    return services::dialogs().MessageDlg(
               QStringLiteral("Изменения не сохранены. Закрыть окно без сохранения?"),
               services::MsgKind::Confirmation, services::Button::Yes | services::Button::No,
               services::Button::No) == services::Button::Yes;
}
