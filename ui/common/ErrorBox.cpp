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
