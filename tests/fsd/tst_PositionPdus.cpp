#include <QTest>
class tst_PositionPdus : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_PositionPdus)
#include "tst_PositionPdus.moc"
