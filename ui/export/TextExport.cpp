#include "ui/export/TextExport.h"

#include "data/dataset/Connection.h"
#include "data/dataset/QueryDataset.h"
#include "ui/common/fCommon.h"
#include "ui/common/WalkRows.h"
#include "ui/export/AnsiTextFile.h"

#include <QFileInfo>

#include <cerrno>

namespace {

// A text's own line breaks become CR LF, so that every line of the file ends
// alike; CR LF pairs already there stay as they are. The text is UTF-8, in
// which bytes 0D and 0A are never part of another character.
QByteArray withCrLf(const QByteArray& text)
{
    if (!text.contains('\n'))
        return text;
    QByteArray result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n' && (i == 0 || text.at(i - 1) != '\r'))
            result.append('\r');
        result.append(c);
    }
    return result;
}

} // namespace

void ExportAforizms(data::QueryDataset& dataset, services::SaveDialogOptions& dialog)
{
    const bool all =
        services::dialogs().MessageDlg(QStringLiteral("Сохранить все афоризмы в подкаталоге?"),
                                       services::MsgKind::Confirmation,
                                       services::Button::Yes | services::Button::No,
                                       services::Button::Yes) == services::Button::Yes;

    dialog = services::SaveDialogOptions();
    dialog.fileName = QStringLiteral("aforizm.txt");
    dialog.initialDir = FolderOf(ExecutablePath());
    dialog.filter = QStringLiteral("Текстовый файл (*.txt)|*.TXT|Файл RTF (*.rft)|*.RTF|"
                                   "Все файлы (*.*)|*.*");
    dialog.filterIndex = 1;
    dialog.defaultExt = QStringLiteral("txt");
    dialog.title = QStringLiteral("Сохранить как...");
    const QString path = services::saveFileDialog().Execute(dialog);
    if (path.isEmpty())
        return;

    // Text appended to the collection itself would damage it.
    const data::Connection* connection = dataset.GetConnection();
    const QString database = connection ? connection->Database() : QString();
    if (!database.isEmpty() && QFileInfo(path).exists() &&
        QFileInfo(path).canonicalFilePath() == QFileInfo(database).canonicalFilePath())
        throw EInOutError(EACCES);

    AnsiTextFile file(path);
    file.OpenAppendOrCreate();

    auto writeRecord = [&file, &dataset] {
        file.WriteLineUtf8(dataset.FieldByName(QStringLiteral("author")).AsUtf8());
        file.WriteLineUtf8(withCrLf(dataset.FieldByName(QStringLiteral("aforizm")).AsUtf8()));
        file.WriteLineUtf8({});
    };
    try {
        if (all) {
            if (dataset.RecordCount() > 0)
                WalkRows(dataset, QStringLiteral("Сохранение афоризмов в файл..."), writeRecord);
        } else {
            writeRecord();
        }
    } catch (...) {
        // The list failed (or the user stopped its reading) half-way: the
        // file keeps what it held, not the first part of the export.
        file.Discard();
        throw;
    }
    file.Close();

    // Opening it is a convenience; the file is written either way.
    services::fileOpener().Open(path);
}

void ExportAforizms(data::QueryDataset& dataset)
{
    services::SaveDialogOptions dialog;
    ExportAforizms(dataset, dialog);
}
