#include <QTest>
class tst_QueryPdus : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_QueryPdus)
#include "tst_QueryPdus.moc"
