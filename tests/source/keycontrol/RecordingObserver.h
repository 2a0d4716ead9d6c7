/*
 * Gives tests a KeyControlItem whose overrides only write down that they were called, so that a
 * whole sequence can be compared as one list of strings. Macros produce most overrides, one macro
 * for each shape of parameter list, and everything ends in log, which tests may also call to mix
 * in entries of their own. There is no lock, so calls and reads belong on one thread.
 */
#pragma once
#include <QStringList>
#include <QThread>

#include "keycontrol/KeyControlItem.h"

// Records every observer call as "name(args)" with the thread it came on.
class RecordingObserver : public KeyControlItem
{
public:
    // Entry i here belongs to entry i of threads; clear both together.
    QStringList calls;
    QList<QThread*> threads;
    // What ritState reports back; a test sets it before pressing the key.
    bool ritAnswer = false;
    bool xitAnswer = false;

    void log(const QString& s)
    {
        calls << s;
        threads << QThread::currentThread();
    }

// The name is turned into text from the macro argument, so log and method cannot differ:
// REC0(key6) logs "key6()".
#define REC0(n) \
    void n() override { log(#n "()"); }
// The unsigned argument is logged too: key3 called with 0 gives "key3(0)".
#define RECT(n) \
    void n(unsigned int t) override { log(QString(#n "(%1)").arg(t)); }
#define RECV(n) \
    void n(int v) override { log(QString(#n "(%1)").arg(v)); }

    REC0(key0Long) REC0(key1Long) REC0(key5Long) REC0(key10Long) REC0(key9Long) REC0(keys32To37Long)
    REC0(key55Long) REC0(keys56To57Long) REC0(key4Long) REC0(keys51To52Long) REC0(enterLong)
    REC0(keys49To50Long) RECT(key0Short) RECT(key1Short) RECT(key3) RECT(key4Short) REC0(key5Short) REC0(key6)
    RECT(key7Short) RECT(key7Long) REC0(key8Short) REC0(key9Short) REC0(key10Short) REC0(key55Short)
    REC0(key57Short) REC0(key60) REC0(shiftShort) REC0(key8Long) REC0(key49Short) REC0(key50Short) RECT(key40)
    RECT(key33Short) RECT(key34Short) RECT(key35Short) RECT(key36Short) RECT(key37Short) RECT(key32Short)
    RECT(key58) RECT(key56Short) RECT(key59) RECT(zoomAdd) RECT(zoomSub) RECT(key51Short) RECT(key52Short)
    RECT(key53) RECT(key54) RECT(key41) RECT(key42) RECT(key43) RECT(key44) RECT(key45) RECT(key46)
    RECT(switchRit) RECT(switchXit) RECT(ritLong) RECT(xitLong) RECV(stepsVOX) RECV(stepsCOMP) RECV(stepsNB1)
    RECV(stepsNB2) REC0(enterShort)

    bool ritState(unsigned int t) override
    {
        log(QString("ritState(%1)").arg(t));
        return ritAnswer;
    }
    bool xitState(unsigned int t) override
    {
        log(QString("xitState(%1)").arg(t));
        return xitAnswer;
    }
    void indexedFunction(int index) override { log(QString("indexedFunction(%1)").arg(index)); }
    void select(unsigned int t, int index) override { log(QString("select(%1,%2)").arg(t).arg(index)); }

#undef REC0
#undef RECT
#undef RECV
};
