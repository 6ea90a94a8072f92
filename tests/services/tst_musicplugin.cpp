// The music plugin: FluidSynth is loaded with the first player, not with the
// program, and without the plugin the player that stands in opens and stays
// silent.
#include "ui/services/MediaPlayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool fluidSynthLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libfluidsynth");
}

} // namespace

class TestMusicPlugin : public QObject
{
    Q_OBJECT
private slots:
    void fluidSynthComesWithTheFirstPlayer();
    void silentPlayerOpensReadableFilesOnly();
};

void TestMusicPlugin::fluidSynthComesWithTheFirstPlayer()
{
    QVERIFY(!fluidSynthLoaded());
    std::unique_ptr<services::MediaPlayer> player(services::createMediaPlayer(nullptr));
    QVERIFY(player);
    QCOMPARE(player->metaObject()->className(), "services::FluidSynthPlayer");
    QVERIFY(fluidSynthLoaded());

    // The plugin's player reports its failures as the interface says.
    player->SetFileName(QStringLiteral("/nonexistent/velmarin.mid"));
    QVERIFY_THROWS_EXCEPTION(services::EMediaError, player->Open());

    // A second player comes from the same plugin.
    std::unique_ptr<services::MediaPlayer> second(services::createMediaPlayer(nullptr));
    QCOMPARE(second->metaObject()->className(), "services::FluidSynthPlayer");
}

void TestMusicPlugin::silentPlayerOpensReadableFilesOnly()
{
    std::unique_ptr<services::MediaPlayer> player(services::createSilentPlayer(nullptr));
    player->SetFileName(QStringLiteral("/nonexistent/velmarin.mid"));
    try {
        player->Open();
        QFAIL("a missing file opened");
    } catch (const services::EMediaError& error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Не удалось открыть музыкальный файл")),
                 qPrintable(error.message()));
    }

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tune.mid")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("MThd");
    file.close();
    player->SetFileName(file.fileName());
    player->Open();
    QSignalSpy notified(player.get(), &services::MediaPlayer::notified);
    player->SetNotify(true);
    player->Play();
    QCoreApplication::processEvents();
    QCOMPARE(notified.count(), 0);
    QVERIFY(!player->Notify()); // the request was taken, as a real play takes it
    player->Stop();
    player->Close();
}

QTEST_GUILESS_MAIN(TestMusicPlugin)
#include "tst_musicplugin.moc"
