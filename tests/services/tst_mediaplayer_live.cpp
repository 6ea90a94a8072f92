// The FluidSynth player on a real sound output: ALSA with its default
// device configured as the null device, which takes samples as fast as they
// come. So the player's own rendering thread runs, ends of play travel from
// it to the test's thread as queued events, and the player is stopped and
// destroyed while that thread works, all without a sound card. The waits
// end on the signal; their limits only keep a broken player from hanging
// the suite.
#include "ui/services/FluidSynthPlayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using services::FluidSynthPlayer;
using services::NotifyValue;

namespace {

constexpr int kGuardMs = 60000;

// Half a second: a chord for a quarter second, then rest.
const QByteArray kTune = QByteArray::fromHex("4D54686400000006000000010060"
                                             "4D54726B0000001B"
                                             "00C000 00903C64 004064 004364"
                                             "30803C00 004000 004300 30FF2F00");

} // namespace

class TestLivePlayer : public QObject
{
    Q_OBJECT
public:
    explicit TestLivePlayer(QString midi) : midi_(std::move(midi)) {}

private slots:
    void loopsOnItsOwnThread();
    void stopEndsTheLoop();
    void destroyedWhilePlaying();

private:
    std::unique_ptr<FluidSynthPlayer> openPlayer()
    {
        auto player = std::make_unique<FluidSynthPlayer>(nullptr, QStringList{u"alsa"_qs});
        player->SetFileName(midi_);
        player->Open();
        return player;
    }
    QString midi_;
};

void TestLivePlayer::loopsOnItsOwnThread()
{
    auto player = openPlayer();
    QCOMPARE(player->DriverName(), u"alsa"_qs);
    QList<NotifyValue> ends;
    connect(player.get(), &services::MediaPlayer::notified, this, [&](NotifyValue v) {
        QCOMPARE(QThread::currentThread(), thread());
        ends.append(v);
        if (v == NotifyValue::Successful && ends.size() < 3) {
            player->SetNotify(true);
            player->Play();
        }
    });
    player->SetNotify(true);
    player->Play();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 3, kGuardMs);
    QCOMPARE(ends, QList<NotifyValue>(3, NotifyValue::Successful));
}

void TestLivePlayer::stopEndsTheLoop()
{
    auto player = openPlayer();
    QSignalSpy ends(player.get(), &services::MediaPlayer::notified);
    player->SetNotify(true);
    player->Play();
    player->Stop();
    QVERIFY(ends.wait(kGuardMs));
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().first().value<NotifyValue>(), NotifyValue::Aborted);
    player->Close();
}

// The output's thread is stopped before anything it uses is freed; no
// notification reaches a destroyed player.
void TestLivePlayer::destroyedWhilePlaying()
{
    for (int i = 0; i < 5; ++i) {
        auto player = openPlayer();
        player->SetNotify(true);
        player->Play();
        QTest::qWait(i * 20);
        player.reset();
        QCoreApplication::sendPostedEvents();
    }
}

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("asound.conf"));
    const QString midi = dir.filePath(QStringLiteral("tune.mid"));
    QFile c(config), m(midi);
    if (!c.open(QIODevice::WriteOnly) || c.write("pcm.!default { type null }\n") < 0 ||
        !m.open(QIODevice::WriteOnly) || m.write(kTune) != kTune.size())
        qFatal("cannot write the test files");
    c.close();
    m.close();
    // ALSA reads this file instead of the system's configuration.
    qputenv("ALSA_CONFIG_PATH", config.toLocal8Bit());

    QCoreApplication app(argc, argv);
    TestLivePlayer test(midi);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediaplayer_live.moc"
