/*
 * Drives the lab hardware for a run: an analog-input library loaded at run time, two device
 * drivers reached through DeviceIoControl, a serial port carrying eye samples, and a socket to the
 * renderer. Open releases whatever is still held, clears kept readings and opens each device. A
 * device failure is logged through the host rather than stopping the open. Each reader checks its
 * device and returns a kept or empty value when the device is missing. State kept between calls
 * (output latch, eye-read timer and partial serial packet, last key, angle and position baselines)
 * is reset by ForgetKeptState.
 */
#include "io/deviceio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/iohost.h"
#include "model/param.h"
#include "platform/devices/serialport.h"
#include "platform/runtime/clock.h"
#include "platform/text/numbers.h"
#include "platform/text/text.h"

namespace orvix {

namespace {

// A missing or empty variable, or a value outside 1..65535, gives the fallback.
int PortFromEnvironment(const char* variable, int fallback)
{
    const char* text = getenv(variable);
    if (!text || !*text)
        return fallback;
    int port = ParseInt(text);
    return port > 0 && port < 65536 ? port : fallback;
}

} // namespace

int RendererCommandPort() { return PortFromEnvironment("ORVIX_RENDERER_PORT", 22222); }
int RendererConsolePort() { return PortFromEnvironment("ORVIX_CONSOLE_PORT", 20000); }

// The serial chunk and the spike buffer are sized once here and reused by every read.
CDeviceIO::CDeviceIO(IEngineLink& engine) : engine_(engine), serialChunk_(kMaxSerialRead), spikeBuffer_(kSpikeBufferBytes) {}

CDeviceIO::~CDeviceIO()
{
    // SendClose runs before Close releases the socket.
    SendClose();
    Close();
}

void CDeviceIO::Log(const std::string& text)
{
    if (host_)
        host_->AddLogLine(text);
}

void CDeviceIO::StopRun()
{
    engine_.StopRun();
}

// ---- Open and close ----

void CDeviceIO::SetHost(IIoHost* host)
{
    host_ = host;
    // The command socket gets the same host.
    cmdSocket_.SetHost(host);
}

bool CDeviceIO::Open(IIoHost* host)
{
    // After a missed acknowledgement nothing was closed; the devices are opened exclusively,
    // so what is still held must go first.
    ReleaseDevices();
    // Kept readings are cleared too, so a reopened run does not start from old baselines.
    ForgetKeptState();
    // A null host keeps the host that was set before.
    if (host)
        host_ = host;
    OpenAnalogInput();
    spike_ = OpenDriver("\\\\.\\SPIKE", "SPIKE");
    trovik_ = OpenDriver(kTrovikDeviceName, "TROVIK");
    OpenSerial();
    ConnectRenderer();
    // Always returns true; each device failure is only logged.
    return true;
}

void CDeviceIO::OpenAnalogInput()
{
    nidaq_ = LoadLibrary(analogLibrary_);
    if (!nidaq_) {
        Log("Can't load library \"nidaq32.dll\". ");
        return;
    }
    Log("Library \"nidaq32.dll\" loaded.");
    aiConfigure_ = reinterpret_cast<AIConfigureFn>(GetProcAddress(nidaq_, "AI_Configure"));
    // AI_Configure is called once, with fixed arguments, right after the library loads.
    if (aiConfigure_)
        aiConfigure_(1, -1, 2, 0, 0, 0);
    else
        Log("Can't GetProcAddress of \"AI_Configure\".");
    aiVRead_ = reinterpret_cast<AIVReadFn>(GetProcAddress(nidaq_, "AI_VRead"));
    // Without AI_VRead, ReadVolts keeps returning the last stored volts.
    if (!aiVRead_)
        Log("Can't GetProcAddress of \"AI_VRead\".");
}

HANDLE CDeviceIO::OpenDriver(const char* path, const char* shortName)
{
    // The handle is returned even when it is invalid; callers compare it with
    // INVALID_HANDLE_VALUE.
    HANDLE h = CreateFile(path);
    std::string name = std::string("Device driver \"") + shortName + "\" ";
    if (h != INVALID_HANDLE_VALUE)
        Log(name + "loaded.");
    else if (GetLastError() == static_cast<uint32_t>(ERROR_FILE_NOT_FOUND))
        Log(name + "not found!");
    else if (GetLastError() == ERROR_NOT_SUPPORTED)
        Log(name + "doesn't support DeviceIOControl interface!");
    else
        Log(name + "error!");
    return h;
}

void CDeviceIO::OpenSerial()
{
    CParam port("SerialPort", "COM2");
    // The port name and the baud rate come from the host's behaviour parameters, or from the
    // CParam defaults when no host is set.
    std::string name = host_ ? host_->GetBehavParam("SerialPort", port).GetText() : port.GetText();
    serial_ = OpenSerialPort(name);
    if (!serial_) {
        std::string text = GetSystemErrorText();
        // Trailing line ends are cut so the log entry stays on one line.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        Log("Serial port " + name + " error. " + text);
        return;
    }
    Log("Serial port " + name + " opened.");
    // Leftover input is purged, DTR raised and the receive buffer cleared before any samples are
    // read.
    serial_->Purge();
    CParam rate("BaudRate", 115200);
    int baud = host_ ? host_->GetBehavParam("BaudRate", rate).GetInt() : rate.GetInt();
    serial_->Configure(baud);
    serial_->SetDtr(true);
    serialRx_.clear();
}

void CDeviceIO::ConnectRenderer()
{
    // The socket's blocking mode is set with its creation and after the connection, by
    // calls on a descriptor it holds, which the system cannot refuse: no "Socket IOCtl
    // error!" can come here.
    if (!cmdSocket_.Create(host_)) {
        Log("Socket creation error!");
        return;
    }
    uint32_t t0 = TickMs();
    int error = 0;
    while (true) {
        CParam sgi("SGI", kDefaultRendererHost);
        // The host name is read again on each attempt.
        std::string host = host_ ? host_->GetBehavParam("SGI", sgi).GetText() : sgi.GetText();
        uint32_t elapsed = TickMs() - t0;
        // Each attempt gets the time left of kConnectRetryMs, but at least 1 ms, so the loop is
        // bounded by about that limit.
        int limit = elapsed < kConnectRetryMs ? static_cast<int>(kConnectRetryMs - elapsed) : 1;
        error = cmdSocket_.Connect(host, RendererCommandPort(), limit);
        // Only a refused connection is retried; success or any other error ends the loop.
        if (error != ECONNREFUSED || TickMs() - t0 >= kConnectRetryMs)
            break;
        // A refused connection is retried until the renderer listens; a short pause keeps
        // the retries from taking a whole core.
        Clock().SleepMs(20);
    }
    if (error) {
        Log("Socket connect error! " + SystemErrorText(error));
        return;
    }
    if (!cmdSocket_.SetNotify(true))
        Log("AsyncSelect error!");
    if (!cmdSocket_.Socket().SetNoDelay(true))
        Log("SetSockOpt error!");
}

void CDeviceIO::ReleaseDevices()
{
    // The serial port and the spike counter are stopped while their handles are still open.
    StopSerial();
    StopSpikeCounter();
    if (spike_ != INVALID_HANDLE_VALUE)
        CloseHandle(spike_);
    spike_ = INVALID_HANDLE_VALUE;
    if (trovik_ != INVALID_HANDLE_VALUE)
        CloseHandle(trovik_);
    trovik_ = INVALID_HANDLE_VALUE;
    if (nidaq_) {
        FreeLibrary(nidaq_);
        nidaq_ = nullptr;
        aiConfigure_ = nullptr;
        aiVRead_ = nullptr;
    }
    serial_.reset();
    cmdSocket_.Close();
    // A half-received packet is dropped along with the socket.
    packetHave_ = 0;
}

void CDeviceIO::ForgetKeptState()
{
    latch_ = 0;
    spikeStart_ = 0;
    eyeSamples_.clear();
    lastEyeRead_ = 0;
    eyeReadBefore_ = false;
    spikes_.clear();
    key_ = 0;
    volts_ = 0.0;
    switchArmed_ = 0;
    lastAngle_ = 0;
    // The angle range starts at -4..4 and only widens as ReadAngleStep sees values outside it.
    angleLow_ = -4.0f;
    angleHigh_ = 4.0f;
    lastPosH_ = 0;
    lastPosV_ = 0;
}

void CDeviceIO::Close()
{
    ReleaseDevices();
    if (console_)
        console_->Close();
    rendererRunning_ = 0;
    StopRun();
}

// ---- Spike counter ----

void CDeviceIO::StartSpikeCounter()
{
    if (spike_ == INVALID_HANDLE_VALUE)
        return;
    // spikeStart_ records when counting began.
    spikeStart_ = TickMs();
    DeviceIoControl(spike_, 0x8200200C, nullptr, 0, nullptr, 0, nullptr);
}

void CDeviceIO::StopSpikeCounter()
{
    if (spike_ != INVALID_HANDLE_VALUE)
        DeviceIoControl(spike_, 0x82002010, nullptr, 0, nullptr, 0, nullptr);
}

std::vector<uint16_t>& CDeviceIO::ReadSpikes()
{
    // The returned vector is the member itself, valid until the next call.
    spikes_.clear();
    if (spike_ == INVALID_HANDLE_VALUE)
        return spikes_;
    uint32_t returned = 0;
    if (!DeviceIoControl(spike_, 0x82002018, nullptr, 0, spikeBuffer_.data(),
                         static_cast<uint32_t>(spikeBuffer_.size()), &returned))
        return spikes_;
    // The driver's count is not trusted beyond the buffer it was given.
    size_t bytes = std::min<size_t>(returned, spikeBuffer_.size());
    // An odd trailing byte is dropped: bytes/2 16-bit values are kept.
    spikes_.resize(bytes / 2);
    if (!spikes_.empty())
        memcpy(spikes_.data(), spikeBuffer_.data(), spikes_.size() * 2);
    return spikes_;
}

// ---- Key and outputs ----

signed char CDeviceIO::ReadDigitalInput()
{
    // Without the driver, 'C' is returned.
    if (trovik_ == INVALID_HANDLE_VALUE)
        return 'C';
    // The byte starts as the last key, and key_ changes only when exactly one byte comes back, so
    // a failed call repeats the last key.
    uint8_t byte = static_cast<uint8_t>(key_);
    uint32_t returned = 0;
    if (DeviceIoControl(trovik_, IOCTL_TROVIK_GET_KEY, nullptr, 0, &byte, 1, &returned) && returned == 1)
        key_ = static_cast<signed char>(byte);
    return key_;
}

void CDeviceIO::WriteDigitalOutput(uint8_t byte)
{
    if (trovik_ != INVALID_HANDLE_VALUE)
        DeviceIoControl(trovik_, IOCTL_TROVIK_WRITE_A, &byte, 1, nullptr, 0, nullptr);
}

void CDeviceIO::PulseEarly()
{
    // Each pulse writes two bytes with the latch bits kept, so bit value 4 set by SetOutputBit2
    // survives. PulseEarly leaves bit value 8 set afterwards; the other pulses end on the plain
    // latch.
    WriteDigitalOutput(latch_ | 9);
    WriteDigitalOutput(latch_ | 8);
}

void CDeviceIO::PulseHit()
{
    WriteDigitalOutput(latch_ | 3);
    WriteDigitalOutput(latch_);
}

void CDeviceIO::PulseMiss()
{
    WriteDigitalOutput(latch_ | 1);
    WriteDigitalOutput(latch_);
}

void CDeviceIO::SetOutputBit2(bool on)
{
    latch_ = on ? static_cast<uint8_t>(latch_ | 4) : static_cast<uint8_t>(latch_ & ~4);
    WriteDigitalOutput(latch_);
}

// ---- Eye tracker ----

void CDeviceIO::ResetSerial()
{
    if (!serial_)
        return;
    PurgeSerial();
    serial_->SetDtr(true);
    serialRx_.clear();
}

void CDeviceIO::StopSerial()
{
    if (!serial_)
        return;
    serial_->SetDtr(false);
    serial_->Purge();
    serialRx_.clear();
}

void CDeviceIO::PurgeSerial()
{
    if (!serial_)
        return;
    serial_->Purge();
    serialRx_.clear();
}

std::vector<uint16_t>& CDeviceIO::ReadEyeSamples() { return ReadEyeSamples(true); }

std::vector<uint16_t>& CDeviceIO::ReadEyeSamplesNow() { return ReadEyeSamples(false); }

std::vector<uint16_t>& CDeviceIO::ReadEyeSamples(bool gated)
{
    eyeSamples_.clear();
    uint32_t now = TickMs();
    // The first call only starts the timer and returns nothing.
    if (!eyeReadBefore_) {
        eyeReadBefore_ = true;
        lastEyeRead_ = now;
        return eyeSamples_;
    }
    // Gated reads happen at most once per kEyeReadIntervalMs; ReadEyeSamplesNow skips this gate.
    if (gated && now - lastEyeRead_ < kEyeReadIntervalMs)
        return eyeSamples_;
    lastEyeRead_ = now;
    if (!serial_)
        return eyeSamples_;
    long waiting = serial_->BytesWaiting();
    if (waiting <= 0)
        return eyeSamples_;
    // At most kMaxSerialRead bytes are read per call, the size of serialChunk_.
    size_t want = std::min<size_t>(static_cast<size_t>(waiting), kMaxSerialRead);
    long got = serial_->Read(serialChunk_.data(), want);
    if (got < 0) {
        // A read error is logged with errno when one is set; the bytes already buffered stay for
        // later.
        int flags = errno;
        if (flags)
            Log(Format("Communication port error: %u", static_cast<unsigned>(flags)));
        return eyeSamples_;
    }
    serialRx_.insert(serialRx_.end(), serialChunk_.begin(), serialChunk_.begin() + got);
    size_t i = 0;
    size_t size = serialRx_.size();
    // A packet is 'D','D' followed by two little-endian 16-bit values, and bytes before a header
    // are skipped. Example: X D D 01 00 02 00 gives samples 1 and 2 and consumes all seven bytes.
    while (i + 5 < size) {
        if (serialRx_[i] == 'D' && serialRx_[i + 1] == 'D') {
            eyeSamples_.push_back(static_cast<uint16_t>(serialRx_[i + 2] | (serialRx_[i + 3] << 8)));
            eyeSamples_.push_back(static_cast<uint16_t>(serialRx_[i + 4] | (serialRx_[i + 5] << 8)));
            i += 6;
        } else {
            ++i;
        }
    }
    // Unconsumed bytes, at most five, stay so a packet split across reads can be completed next
    // time.
    serialRx_.erase(serialRx_.begin(), serialRx_.begin() + static_cast<long>(i));
    return eyeSamples_;
}

// ---- Analog inputs ----

double CDeviceIO::ReadVolts(int channel, int gain)
{
    // analogStatus_ keeps the library's return code; volts_ keeps the last value read.
    if (aiVRead_)
        analogStatus_ = aiVRead_(1, static_cast<int16_t>(channel), static_cast<int16_t>(gain), &volts_);
    return volts_;
}

int CDeviceIO::ReadMillivolts(int channel, int gain) { return DoubleToInt(ReadVolts(channel, gain) * 1000.0); }

int CDeviceIO::ReadAnalogSwitch()
{
    double v = ReadVolts(0, 1);
    // At or below 2.5 the switch reads 0 and arms. Above it, it reads 1 only once armed, so a
    // switch high since open reads 0 until it first goes low.
    if (v <= 2.5) {
        switchArmed_ = 1;
        return 0;
    }
    return switchArmed_;
}

int CDeviceIO::ReadAngleStep()
{
    if (!ReadAnalogSwitch())
        return 0;
    float v = static_cast<float>(ReadVolts(1, -1));
    if (v < angleLow_)
        angleLow_ = v;
    if (v > angleHigh_)
        angleHigh_ = v;
    // The voltage is scaled into 0..359.99 over the widest range seen. Example: with a range of
    // -4..4, v = 0 gives about 180.
    int angle = DoubleToInt((v - angleLow_) * 359.99 / (angleHigh_ - angleLow_));
    int d = angle - lastAngle_;
    if (d < 0)
        d += 360;
    // A jump of 6 to 354 moves the base without reporting. A step under 3, or from 358 up, is
    // ignored and keeps the old base.
    if (d >= 6 && d < 355) {
        lastAngle_ = angle;
        return 0;
    }
    if (d < 3 || d >= 358)
        return 0;
    lastAngle_ = angle;
    // The difference comes back modulo 360, so a turn of -4 is returned as 356.
    return d;
}

namespace {

int PosStep(CDeviceIO& io, int channel, int& last)
{
    // Volts are scaled by -60 into an integer position; a change under 2 is ignored and keeps the
    // baseline.
    int x = DoubleToInt(io.ReadVolts(channel, 1) * -60.0);
    if (std::abs(x - last) < 2)
        return 0;
    int previous = last;
    last = x;
    // The baseline moves on any larger change, but the step is reported only while the analog
    // switch reads 1.
    return io.ReadAnalogSwitch() ? x - previous : 0;
}

} // namespace

int CDeviceIO::ReadPosStepH() { return PosStep(*this, 2, lastPosH_); }
int CDeviceIO::ReadPosStepV() { return PosStep(*this, 3, lastPosV_); }

} // namespace orvix
