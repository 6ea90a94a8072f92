#include <QTest>
class TestSeek : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestSeek)
#include "tst_seek.moc"
