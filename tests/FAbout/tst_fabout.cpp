// The About window opened from the main window of the whole program on a
// real MAIN.DB: what it shows, how it counts, its picture, and its music
// through a fake player that records what the window asks of it. Modal
// showings are ended through the dialog hook with a queued close.
#include "data/fData/fData.h"
#include "tests/support/ProgramWorld.h"
#include "ui/FAbout/FAbout.h"
#include "ui/Seek/Seek.h"
#include "ui/services/MediaPlayer.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using services::MsgKind;
using services::NotifyValue;

Q_DECLARE_METATYPE(services::NotifyValue)

namespace {

// Records what the window asks; ends a play when the test says so.
class FakeMediaPlayer : public services::MediaPlayer
{
public:
    using MediaPlayer::MediaPlayer;
    QStringList calls;
    void Open() override { calls << QStringLiteral("Open ") + FileName(); }
    void Play() override { calls << (takeNotify() ? u"Play notify"_qs : u"Play"_qs); }
    void Stop() override { calls << QStringLiteral("Stop"); }
    void Close() override { calls << QStringLiteral("Close"); }
    void end(services::NotifyValue value) { deliver(value); }
};

// Installs a factory of fake players for the life of the object and keeps
// every player it made.
class FakePlayers
{
public:
    FakePlayers()
    {
        previous_ = services::setMediaPlayerFactory([this](QObject* parent) {
            auto* player = new FakeMediaPlayer(parent);
            made.append(player);
            return player;
        });
    }
    ~FakePlayers() { services::setMediaPlayerFactory(previous_); }
    QList<QPointer<FakeMediaPlayer>> made;

private:
    services::MediaPlayerFactory previous_;
};

// Ends every modal showing as soon as it runs, and records each window seen
// and whether it was on screen then.
class ClosingHook
{
public:
    ClosingHook()
    {
        services::QtDialogHooks::setBeforeExec([this](QWidget& dialog) {
            auto* box = qobject_cast<TfmAboutBx*>(&dialog);
            shown.append(box);
            QMetaObject::invokeMethod(
                &dialog,
                [this, box] {
                    visibleWhenClosed.append(box && box->isVisible());
                    box->close();
                },
                Qt::QueuedConnection);
        });
    }
    ~ClosingHook() { services::QtDialogHooks::setBeforeExec({}); }
    QList<TfmAboutBx*> shown;
    QList<bool> visibleWhenClosed;
};

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// `count` aphorisms in one level-3 node that exists, and `orphans` more in a
// node that does not.
void addAforizms(const QString& db, int count, int orphans = 0)
{
    using namespace testsupport;
    const qint64 section = addSection(db, u"Раздел"_qs);
    const qint64 node = addNode(db, addSubsection(db, section, u"П1"_qs), u"П2"_qs);
    const auto fill = [&](qint64 nmb3, int n) {
        if (n > 0)
            testsupport::exec(db, QStringLiteral("WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL "
                                                 "SELECT n + 1 FROM i WHERE n < %1) "
                                                 "INSERT INTO TB4 (NMB3, AUTHOR, AFORIZM) "
                                                 "SELECT %2, 'Автор', 'Мысль ' || n FROM i")
                                      .arg(n)
                                      .arg(nmb3));
    };
    fill(node, count);
    fill(node + 1000, orphans);
}

QList<TfmAboutBx*> aboutWindows()
{
    return fmMain->findChildren<TfmAboutBx*>(Qt::FindDirectChildrenOnly);
}

FakeMediaPlayer* playerOf(TfmAboutBx* box)
{
    return static_cast<FakeMediaPlayer*>(box->MediaPlayer1);
}

// A file that begins like MIDI and breaks off in its first track.
const QByteArray kBrokenMidi =
    QByteArray::fromHex("4D546864000000060000000100604D54726B000000FF0090");

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void versionLineAndCount_data();
    void versionLineAndCount();
    void layout_data();
    void layout();
    void pictureIsItsTopLeftCorner();
    void eachClickMakesANewWindowWithItsOwnCount();
    void music_data();
    void music();
    void loopsOnlyOnSuccessfulEnds_data();
    void loopsOnlyOnSuccessfulEnds();
    void musicOutlivesTheWindowButNotTheProgram();
    void failedOpeningShowsNoWindow_data();
    void failedOpeningShowsNoWindow();
    void countingPostsAPendingSearchEdit();
    void searchWindowListsTheCollectionAfterTheCount();
};

void TestAbout::versionLineAndCount_data()
{
    QTest::addColumn<QList<int>>("version");
    QTest::addColumn<int>("filed");
    QTest::addColumn<int>("orphans");
    QTest::addColumn<QString>("line");
    QTest::newRow("the worked example")
        << QList<int>{2, 5, 4, 292} << 1250 << 0 << "Версия: 2.5.4.292  Афоризмы: 1250";
    QTest::newRow("empty TB4") << QList<int>{1, 0, 0, 1} << 0 << 0
                               << "Версия: 1.0.0.1  Афоризмы: 0";
    QTest::newRow("orphans count too") << QList<int>{65535, 65535, 65535, 65535} << 3 << 2
                                       << "Версия: 65535.65535.65535.65535  Афоризмы: 5";
}

// The opener fills all four labels and points the music at the folder of
// the executable.
void TestAbout::versionLineAndCount()
{
    QFETCH(QList<int>, version);
    QFETCH(int, filed);
    QFETCH(int, orphans);
    QFETCH(QString, line);
    FakePlayers players;
    ProgramWorld world(true, quint16(version[0]), quint16(version[1]), quint16(version[2]),
                       quint16(version[3]));
    addAforizms(world.db(), filed, orphans);
    world.createProgram();

    TfmAboutBx* box = CreateAboutBox(fmMain);
    QCOMPARE(fmAboutBx, box);
    QCOMPARE(box->parent(), fmMain);
    QCOMPARE(box->lbText1->text(), line);
    QCOMPARE(box->lbTitle1->text(), u"Афоризмы"_qs);
    QCOMPARE(box->lbTitle2->text(), u"Избранные краткие мысли"_qs);
    QCOMPARE(box->lbText2->text(), u"© Проект «Афоризмы», 2026"_qs);
    QVERIFY(box->IsMusic);
    QCOMPARE(box->FileMusic, world.dir() + u"/velmarin.mid"_qs);
    QVERIFY(!box->isVisible());
}

void TestAbout::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Panel1") << "Panel1"
                            << "fmAboutBx" << QRect(0, 0, 382, 199);
    QTest::newRow("Panel3") << "Panel3"
                            << "Panel1" << QRect(22, 21, 104, 155);
    QTest::newRow("Image1") << "Image1"
                            << "Panel3" << QRect(2, 2, 100, 151);
    QTest::newRow("lbTitle1") << "lbTitle1"
                              << "Panel1" << QRect(129, 40, 253, 53);
    QTest::newRow("lbTitle2") << "lbTitle2"
                              << "Panel1" << QRect(130, 80, 254, 22);
    QTest::newRow("Bevel1") << "Bevel1"
                            << "Panel1" << QRect(147, 108, 216, 5);
    QTest::newRow("Panel2") << "Panel2"
                            << "Panel1" << QRect(147, 134, 216, 41);
    QTest::newRow("lbText1") << "lbText1"
                             << "Panel2" << QRect(3, 6, 212, 19);
    QTest::newRow("lbText2") << "lbText2"
                             << "Panel2" << QRect(3, 23, 211, 16);
}

void TestAbout::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    FakePlayers players;
    TfmAboutBx box(nullptr);
    QCOMPARE(box.windowTitle(), u"О программе"_qs);
    QCOMPARE(box.size(), QSize(382, 199));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                   Qt::WindowContextHelpButtonHint)));
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    auto* widget = box.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);

    struct Look
    {
        QLabel* label;
        const char* family;
        int pixels;
        bool bold;
        QColor colour;
    };
    const QColor navy(0x00, 0x00, 0x80);
    for (const Look& look : {Look{box.lbTitle1, "Times New Roman", 32, true, navy},
                             Look{box.lbTitle2, "Times New Roman", 17, true, navy},
                             Look{box.lbText1, "Arial", 12, false, Qt::black},
                             Look{box.lbText2, "Arial", 10, false, Qt::black}}) {
        QCOMPARE(look.label->font().family(), QString::fromLatin1(look.family));
        QCOMPARE(look.label->font().pixelSize(), look.pixels);
        QCOMPARE(look.label->font().bold(), look.bold);
        QCOMPARE(look.label->palette().color(QPalette::WindowText), look.colour);
        QCOMPARE(look.label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

// The 120 x 170 picture is drawn at its own size from its top-left corner:
// what shows is exactly its top-left 100 x 151 pixels.
void TestAbout::pictureIsItsTopLeftCorner()
{
    FakePlayers players;
    TfmAboutBx box(nullptr);
    const QImage picture = box.Image1->pixmap().toImage();
    QCOMPARE(picture.size(), QSize(120, 170));
    const QImage shown = box.Image1->grab().toImage();
    QCOMPARE(shown.size(), QSize(100, 151));
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
             picture.copy(0, 0, 100, 151).convertToFormat(QImage::Format_RGB32));
}

// Three clicks, three windows, each with the count at its own opening; the
// earlier ones stay, hidden, owned by the main window.
void TestAbout::eachClickMakesANewWindowWithItsOwnCount()
{
    FakePlayers players;
    ClosingHook hook;
    ProgramWorld world;
    world.createProgram();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            addAforizms(world.db(), i);
        fmMain->tbtbnAbout->click();
    }
    QCOMPARE(hook.shown.size(), 3);
    QCOMPARE(hook.visibleWhenClosed, QList<bool>({true, true, true}));
    const QList<TfmAboutBx*> windows = aboutWindows();
    QCOMPARE(windows, hook.shown);
    QCOMPARE(fmAboutBx, windows.last());
    const QStringList counts = {u"Афоризмы: 0"_qs, u"Афоризмы: 1"_qs, u"Афоризмы: 3"_qs};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!windows[i]->isVisible());
        QVERIFY2(windows[i]->lbText1->text().endsWith(counts[i]),
                 qPrintable(windows[i]->lbText1->text()));
    }
    QVERIFY(world.dialogs.asked().isEmpty());
}

void TestAbout::music_data()
{
    QTest::addColumn<QByteArray>("file"); // "<none>": no file at all
    QTest::addColumn<bool>("realPlayer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error"); // a part of the error box's text
    QTest::newRow("missing: silence, no message")
        << QByteArray("<none>") << false << QStringList{} << "";
    QTest::newRow("present: opened and played, asking for the end")
        << QByteArray("MThd") << false << QStringList{u"Open %1"_qs, u"Play notify"_qs} << "";
    QTest::newRow("not MIDI: error box, window still opens")
        << kBrokenMidi << true << QStringList{} << "не читается как MIDI";
}

void TestAbout::music()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, realPlayer);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);
    std::optional<FakePlayers> players;
    if (!realPlayer)
        players.emplace();
    ClosingHook hook;
    ProgramWorld world;
    const QString music = world.dir() + u"/velmarin.mid"_qs;
    if (file != "<none>")
        putFile(music, file);
    world.createProgram();

    fmMain->tbtbnAbout->click();
    QCOMPARE(hook.visibleWhenClosed, QList<bool>{true});
    if (!realPlayer) {
        for (QString& call : calls)
            call.replace(u"%1"_qs, music);
        QCOMPARE(playerOf(fmAboutBx)->calls, calls);
    }
    if (error.isEmpty()) {
        QVERIFY(world.dialogs.asked().isEmpty());
    } else {
        QCOMPARE(world.dialogs.asked().size(), 1);
        const auto& asked = world.dialogs.asked().first();
        QCOMPARE(asked.kind, MsgKind::Error);
        QVERIFY2(asked.text.contains(error) && asked.text.contains(music), qPrintable(asked.text));
    }
}

void TestAbout::loopsOnlyOnSuccessfulEnds_data()
{
    QTest::addColumn<NotifyValue>("end");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("successful: again") << NotifyValue::Successful << QStringList{u"Play notify"_qs};
    QTest::newRow("superseded: stops") << NotifyValue::Superseded << QStringList{};
    QTest::newRow("aborted: stops") << NotifyValue::Aborted << QStringList{};
    QTest::newRow("failed: stops") << NotifyValue::Failure << QStringList{};
}

// MediaPlayer1Notify, also while the window is hidden.
void TestAbout::loopsOnlyOnSuccessfulEnds()
{
    QFETCH(NotifyValue, end);
    QFETCH(QStringList, after);
    FakePlayers players;
    ClosingHook hook;
    ProgramWorld world;
    putFile(world.dir() + u"/velmarin.mid"_qs, "MThd");
    world.createProgram();
    fmMain->tbtbnAbout->click();
    FakeMediaPlayer* player = playerOf(fmAboutBx);
    player->calls.clear();
    player->end(end);
    QCOMPARE(player->calls, after);
}

// Closing the window leaves the music playing; a newer window's music
// replaces it (one music at a time); the program's end destroys the windows
// the main window owns, and with them their players.
void TestAbout::musicOutlivesTheWindowButNotTheProgram()
{
    FakePlayers players;
    ClosingHook hook;
    ProgramWorld world;
    const QString music = world.dir() + u"/velmarin.mid"_qs;
    putFile(music, "MThd");
    world.createProgram();
    fmMain->tbtbnAbout->click();
    QCOMPARE(players.made.size(), 1);
    QCOMPARE(players.made[0]->calls, QStringList({u"Open "_qs + music, u"Play notify"_qs}));
    fmMain->tbtbnAbout->click();
    QCOMPARE(players.made.size(), 2);
    QCOMPARE(players.made[0]->calls,
             QStringList({u"Open "_qs + music, u"Play notify"_qs, u"Close"_qs}));
    QCOMPARE(players.made[1]->calls, QStringList({u"Open "_qs + music, u"Play notify"_qs}));
    // The earlier window's player does not start again at a late end of play.
    players.made[0]->calls.clear();
    players.made[0]->end(NotifyValue::Successful);
    QVERIFY(players.made[0]->calls.isEmpty());
    players.made[1]->calls.clear();
    players.made[1]->end(NotifyValue::Successful);
    QCOMPARE(players.made[1]->calls, QStringList{u"Play notify"_qs});
    world.destroyProgram();
    QVERIFY(players.made[0].isNull() && players.made[1].isNull());
    QCOMPARE(fmAboutBx, nullptr);
}

void TestAbout::failedOpeningShowsNoWindow_data()
{
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("withVersion");
    QTest::addColumn<QString>("error");
    QTest::newRow("no version in the executable") << true << false << "Ошибка версии файла ";
    QTest::newRow("no database") << false << true << "";
}

// The opening stops at the failure: the error box, no window shown, and the
// window made so far stays hidden.
void TestAbout::failedOpeningShowsNoWindow()
{
    QFETCH(bool, withDatabase);
    QFETCH(bool, withVersion);
    QFETCH(QString, error);
    FakePlayers players;
    ClosingHook hook;
    ProgramWorld world(withDatabase);
    world.createProgram();
    if (!withVersion)
        putFile(world.exe(), "no version here");
    world.dialogs.clear(); // whatever start-up reported

    fmMain->tbtbnAbout->click();
    QCOMPARE(hook.shown.size(), 0);
    QCOMPARE(world.dialogs.asked().size(), 1);
    QCOMPARE(world.dialogs.asked().first().kind, MsgKind::Error);
    QVERIFY(world.dialogs.asked().first().text.startsWith(error));
    QCOMPARE(aboutWindows().size(), 1);
    QVERIFY(!aboutWindows().first()->isVisible());
}

// Reusing the search dataset for the count must not drop a change typed
// into a search hit: it is posted first, as a move would post it.
void TestAbout::countingPostsAPendingSearchEdit()
{
    FakePlayers players;
    ProgramWorld world;
    addAforizms(world.db(), 2);
    world.createProgram();
    data::QueryDataset* hits = DataModule1->FDQuery5;
    hits->Open(u"SELECT * FROM TB4 ORDER BY NMB4"_qs);
    hits->Edit();
    hits->FieldByName(u"AUTHOR"_qs).SetAsString(u"Поправлено"_qs);

    TfmAboutBx* box = CreateAboutBox(fmMain);
    QVERIFY(box->lbText1->text().endsWith(u"Афоризмы: 2"_qs));
    QCOMPARE(
        testsupport::scalar(world.db(), "SELECT AUTHOR FROM TB4 ORDER BY NMB4 LIMIT 1").toString(),
        u"Поправлено"_qs);
}

// The count leaves FDQuery5 holding one row of one column; the search window
// shown afterwards lists the whole collection again from its first row.
void TestAbout::searchWindowListsTheCollectionAfterTheCount()
{
    FakePlayers players;
    ProgramWorld world;
    addAforizms(world.db(), 3);
    world.createProgram();
    TfmAboutBx* box = CreateAboutBox(fmMain);
    QVERIFY(box->lbText1->text().endsWith(u"Афоризмы: 3"_qs));

    fmSeek->FormShow();
    data::QueryDataset* hits = DataModule1->FDQuery5;
    QCOMPARE(fmSeek->edSQL->text(), u"SELECT * FROM TB4"_qs);
    QCOMPARE(
        hits->FieldCount(),
        testsupport::scalar(world.db(), "SELECT COUNT(*) FROM pragma_table_info('TB4')").toInt());
    QCOMPARE(hits->RecordCount(), 3);
    QCOMPARE(hits->FieldByName(u"NMB4"_qs).AsInteger(),
             testsupport::scalar(world.db(), "SELECT NMB4 FROM TB4 LIMIT 1").toInt());
}

QTEST_MAIN(TestAbout)
#include "tst_fabout.moc"
