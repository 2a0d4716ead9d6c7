#pragma once
#include <QThread>

#include "_STRHDR.h"

// The stream channel's thread with the packet handlers its workers call.
class StreamZavrin2Abstract : public QThread
{
    Q_OBJECT
public:
    explicit StreamZavrin2Abstract(QObject* parent = nullptr) : QThread(parent) {}
    ~StreamZavrin2Abstract() override = default;

    virtual bool receiverProcess(_STRHDR* packet) = 0;
    virtual bool transmitterProcess(TxStreamIQ* packet) = 0;
    virtual void bandScopeProcess(_STRHDR* packet) = 0;
    virtual void sensorsProcess(_STRHDR* packet) = 0;
    virtual void buttonsProcess(_STRHDR* packet) = 0;
};
