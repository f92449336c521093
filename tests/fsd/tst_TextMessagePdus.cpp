#include <QTest>
class tst_TextMessagePdus : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_TextMessagePdus)
#include "tst_TextMessagePdus.moc"
