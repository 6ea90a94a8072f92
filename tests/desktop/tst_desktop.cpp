// The program on a Linux desktop: Qt's own texts in Russian whatever the
// locale, the identity the desktop entry relies on, the application icon.
#include "desktop/DesktopIntegration.h"
#include "ui/common/Version.h"
#include "ui/services/QtServices.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

namespace {

using MakeField = std::function<QWidget*()>;

// "&Копировать\tCtrl+C" -> "Копировать": what the user reads.
QString shownText(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// Opens the field's context menu the way a right click does and returns the
// texts of its entries.
QStringList contextMenuTexts(QWidget* field)
{
    auto texts = std::make_shared<QStringList>();
    // Reads the menu that is up and closes it. Some fields run their menu
    // modally (the call then runs inside the menu's own event loop), others
    // only pop it up (the call then runs right after the event).
    QMetaObject::invokeMethod(
        field,
        [texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    *texts << shownText(action->text());
            }
            menu->close();
        },
        Qt::QueuedConnection);
    // A multi-line field gets the click on its viewport.
    auto* area = qobject_cast<QAbstractScrollArea*>(field);
    QWidget* target = area ? area->viewport() : field;
    const QPoint inside = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
    QApplication::sendEvent(target, &event);
    QCoreApplication::sendPostedEvents(field, QEvent::MetaCall);
    return *texts;
}

// Every text a user can read on a dialog: labels, buttons, tool tips of its
// tool buttons, column titles of its views.
QStringList dialogTexts(QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&dialog) && !label->text().isEmpty())
            texts << shownText(label->text());
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&dialog))
            continue;
        if (!button->text().isEmpty())
            texts << shownText(button->text());
        if (!button->toolTip().isEmpty())
            texts << shownText(button->toolTip());
    }
    for (const QTreeView* view : dialog.findChildren<QTreeView*>()) {
        const QAbstractItemModel* model = view->model();
        for (int column = 0; model && column < model->columnCount(); ++column)
            texts << model->headerData(column, Qt::Horizontal).toString();
    }
    return texts;
}

// The value of a key in the [Desktop Entry] group of a desktop file.
QString desktopEntryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

QString sourcePath(const QString& relative)
{
    return qEnvironmentVariable("AFORIZM_SOURCE_DIR") + QLatin1Char('/') + relative;
}

} // namespace

Q_DECLARE_METATYPE(MakeField)

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The suite runs under an English or C locale; the texts must be
        // Russian all the same.
        QVERIFY2(QLocale::system().language() != QLocale::Russian,
                 "run this test under a non-Russian locale");
        const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QVERIFY2(QFile::exists(translations + "/qtbase_ru.qm"),
                 "Qt's Russian translation is missing (Debian: qt6-translations-l10n)");
        desktop::InstallDesktopIntegration();
    }

    // The context menu of every kind of text field the windows use.
    void textFieldContextMenuIsRussian_data()
    {
        QTest::addColumn<MakeField>("make");
        QTest::addColumn<QStringList>("expected");
        const QStringList editable = {"Отменить действие", "Повторить действие", "Вырезать",
                                      "Копировать",        "Вставить",           "Удалить",
                                      "Выделить всё"};
        QTest::newRow("line edit") << MakeField([] { return new QLineEdit("текст"); }) << editable;
        QTest::newRow("read-only line edit") << MakeField([] {
            auto* edit = new QLineEdit("текст");
            edit->setReadOnly(true);
            return edit;
        }) << QStringList{"Копировать", "Выделить всё"};
        QTest::newRow("plain text edit")
            << MakeField([] { return new QPlainTextEdit("текст"); }) << editable;
        QTest::newRow("read-only plain text edit") << MakeField([] {
            auto* edit = new QPlainTextEdit("текст");
            edit->setReadOnly(true);
            return edit;
        }) << QStringList{"Копировать", "Выделить всё"};
        QTest::newRow("rich text edit")
            << MakeField([] { return new QTextEdit("текст"); }) << editable;
    }
    void textFieldContextMenuIsRussian()
    {
        QFETCH(MakeField, make);
        QFETCH(QStringList, expected);
        std::unique_ptr<QWidget> field(make());
        field->resize(300, 120);
        field->show();
        QVERIFY(QTest::qWaitForWindowExposed(field.get()));
        QStringList texts = contextMenuTexts(field.get());
        // A rich text field adds "Вставить Юникод управляющий символ" and the
        // like; the stock entries must all be there, in Russian.
        for (const QString& text : expected)
            QVERIFY2(texts.contains(text), qPrintable(texts.join(" | ")));
    }

    // The save dialog, opened as the export opens it, in Russian: labels,
    // buttons, tool tips and column titles.
    void saveDialogIsRussian()
    {
        QStringList texts;
        services::QtDialogHooks::setBeforeExec([&texts](QWidget& dialog) {
            QMetaObject::invokeMethod(
                &dialog,
                [&texts, &dialog] {
                    texts = dialogTexts(dialog);
                    static_cast<QDialog&>(dialog).reject();
                },
                Qt::QueuedConnection);
        });
        services::SaveDialogOptions options;
        options.title = QStringLiteral("Сохранить афоризмы");
        options.fileName = QStringLiteral("aforizm.txt");
        options.initialDir = QDir::tempPath();
        options.filter = QStringLiteral("Текстовые файлы|*.txt");
        options.defaultExt = QStringLiteral("txt");
        services::QtSaveFileDialog dialog;
        const QString chosen = dialog.Execute(options);
        services::QtDialogHooks::setBeforeExec({});

        QVERIFY(chosen.isEmpty());
        QVERIFY(!texts.isEmpty());
        for (const char* russian :
             {"Сохранить", "Отмена", "Имя файла:", "Перейти к:", "Типы файлов:", "Назад", "Вперёд",
              "Создать папку", "Имя", "Размер"}) {
            QVERIFY2(texts.contains(russian),
                     qPrintable(QString(russian) + ": " + texts.join(" | ")));
        }
        for (const char* english : {"Save", "Cancel", "File name:", "Look in:", "Files of type:",
                                    "Back", "Name", "Size"}) {
            QVERIFY2(!texts.contains(english),
                     qPrintable(QString(english) + ": " + texts.join(" | ")));
        }
    }

    // Standard buttons, as message boxes and button boxes show them.
    void standardButtonsAreRussian()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                             QDialogButtonBox::Yes | QDialogButtonBox::No |
                             QDialogButtonBox::Close);
        QCOMPARE(shownText(box.button(QDialogButtonBox::Cancel)->text()), QString("Отмена"));
        QCOMPARE(shownText(box.button(QDialogButtonBox::Yes)->text()), QString("Да"));
        QCOMPARE(shownText(box.button(QDialogButtonBox::No)->text()), QString("Нет"));
        QCOMPARE(shownText(box.button(QDialogButtonBox::Close)->text()), QString("Закрыть"));
    }

    // The desktop entry is found by the desktop file name, and the window's
    // class (the application name) is what the entry says it is.
    void identityMatchesDesktopEntry()
    {
        const QString appId = QString::fromLatin1(desktop::AppId);
        QCOMPARE(QGuiApplication::desktopFileName(), appId);
        QVERIFY(!QCoreApplication::organizationName().isEmpty());

        const QString entry = sourcePath("desktop/" + appId + ".desktop");
        QVERIFY2(QFile::exists(entry), qPrintable(entry));
        QCOMPARE(desktopEntryValue(entry, "StartupWMClass"), QCoreApplication::applicationName());
        QCOMPARE(desktopEntryValue(entry, "Icon"), appId);
        QCOMPARE(desktopEntryValue(entry, "Name"), QString("Афоризмы"));
    }

    // The metainfo names the same component and this release's version.
    void metainfoMatchesProgram()
    {
        const QString appId = QString::fromLatin1(desktop::AppId);
        QFile file(sourcePath("desktop/" + appId + ".metainfo.xml"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QXmlStreamReader xml(&file);
        QString id, launchable, binary;
        QStringList versions;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("id"))
                id = xml.readElementText();
            else if (xml.name() == QLatin1String("launchable"))
                launchable = xml.readElementText();
            else if (xml.name() == QLatin1String("binary"))
                binary = xml.readElementText();
            else if (xml.name() == QLatin1String("release"))
                versions << xml.attributes().value("version").toString();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(id, appId);
        QCOMPARE(launchable, appId + ".desktop");
        QCOMPARE(binary, QString("aforizm"));
        // The newest release comes first and is the version being built.
        QVERIFY(!versions.isEmpty());
        QCOMPARE(versions.first(), QStringLiteral("%1.%2.%3.%4")
                                       .arg(AFORIZM_VERSION_MAJOR)
                                       .arg(AFORIZM_VERSION_MINOR)
                                       .arg(AFORIZM_VERSION_PATCH)
                                       .arg(AFORIZM_VERSION_TWEAK));
    }

    // Every window gets the application icon, drawn for each size (not one
    // picture scaled), and no size is blank.
    void everyWindowHasTheApplicationIcon()
    {
        QWidget window;
        QDialog dialog(&window);
        QMessageBox box;
        for (const QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&dialog),
                                 static_cast<QWidget*>(&box)}) {
            const QIcon icon = w->windowIcon();
            QCOMPARE(icon.cacheKey(), QApplication::windowIcon().cacheKey());
        }
        const QIcon icon = QApplication::windowIcon();
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
            const QImage image = icon.pixmap(size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Opaque in the middle, transparent in the corner (a rounded tile).
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
            QVERIFY(qAlpha(image.pixel(0, 0)) < 32);
        }
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
