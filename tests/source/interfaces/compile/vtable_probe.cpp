// Instantiates one concrete class per host interface so that the compiler's class dump shows
// every virtual-table slot by name; the test compares that dump with host_vtables.golden.
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/fake/FakeServers.h"
#include "interfaces/CwCoreManagerAbstract.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/LineoutServerAbstract.h"
#include "interfaces/ManagerAbstract.h"
#include "interfaces/PluginAbstract.h"
#include "interfaces/SoundDeviceAbstract.h"
#include "interfaces/SoundDeviceControlAbstract.h"
#include "interfaces/SoundDeviceManagerAbstract.h"
#include "interfaces/TrafficExchangeAbstract.h"

// Gives the compiler complete classes with do-nothing overrides, so that its class dump contains
// their virtual tables. The golden file looks this class up as "DeviceProbe", so a rename here
// must be made there as well. The fakes pulled in by the includes supply further concrete classes,
// and the bodies have no effect on the comparison because nothing here is run.
class DeviceProbe : public DeviceAbstract
{
public:
    void setCwParam(const SDR::CwParam&) override {}
    SDR::CwParam cwParam() const override { return {}; }
    bool open() override { return true; }
    void close() override {}
    bool start() override { return true; }
    void stop() override {}
    DeviceFunctionsAbstract* getAvalibleFunctions() override { return nullptr; }
    bool isOpen() override { return false; }
    bool isStart() override { return false; }
    SpectrumView receiverSpectrum(unsigned long) override { return {}; }
    SpectrumView transmitterSpectrum(unsigned long) override { return {}; }
    SpectrumView bandscopeSpectrum() override { return {}; }
    void emitAllSignals() override {}
};

class ListenerProbe : public tq::audio::AudioEventListenerAbstract
{
public:
    void notify() override {}
    void setEnable(bool) override {}
    void setVoxThreshold(float) override {}
};

// Declarations without a body are enough, since the test compiles with -fsyntax-only and links
// nothing.
DeviceProbe* deviceProbe();
ListenerProbe* listenerProbe();
