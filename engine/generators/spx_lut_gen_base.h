#pragma once

// The life cycle common to every LUT generator. A generator is handed one presentation time and that frame's
// inputs, computes or finds its table in Execute, and hands it out through GetOutput until the frame gives it
// back with ReleaseOutput. GetOutput blocks until the generation has finished.
//
// A generation that throws (a Direct3D failure raises "MyD3D11Exception") leaves a null output behind and
// still wakes the waiters of GetOutput, which then receive null; the exception goes on to the caller.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "dmlib/lut/thread_dispatch.h"
#include "dmlib/tone/cvm_types.h"
#include "engine/generators/module_base.h"

struct __control_config_t;

namespace spx {

enum SpxLutGenStateKind : int32_t {
    kStateCvmResult = 0, // a dm_cvm_state_t, into the result record
    kStateAmbient = 1,   // a dm_cvm_ambient_t, into the ambient record
};

// The output format before a configuration names one: one past the formats of "dopf".
constexpr uint32_t kOutputFormatUnset = 7;

template <class T>
class SpxLutGenBase : public ModuleBase {
public:
    explicit SpxLutGenBase(const __control_config_t* config) : m_config(config) {}
    ~SpxLutGenBase() override = default;
    SpxLutGenBase(const SpxLutGenBase&) = delete;
    SpxLutGenBase& operator=(const SpxLutGenBase&) = delete;

    int32_t Process() override {
        try {
            return ModuleBase::Process();
        } catch (...) {
            FailOutput();
            throw;
        }
    }
    void Prepare() override { ClearReady(); }
    int32_t Finish() override {
        {
            std::lock_guard lock(m_lock);
            m_ready = true;
        }
        m_readyCondition.notify_all();
        return 0;
    }

    // Runs UpdateFromConfig for the stored configuration when NeedsUpdate asks for it, under the lock.
    virtual void CreateResources() {
        std::lock_guard lock(m_lock);
        if (NeedsUpdate(m_config)) UpdateFromConfig();
    }
    virtual void DestroyResources() {}
    virtual void SetPts(int64_t pts) {
        std::lock_guard lock(m_lock);
        m_pts = pts;
    }
    // Waits until the current generation has finished; null when it failed.
    virtual T GetOutput() {
        std::unique_lock lock(m_lock);
        m_readyCondition.wait(lock, [this] { return m_ready; });
        return m_output;
    }
    virtual void SetOutput(T output) { m_output = output; }
    virtual void ReleaseOutput() {}
    virtual void Invalidate() { ClearReady(); }
    // True when the configuration is the one stored: a family overrides it with the parameters it depends on.
    virtual bool NeedsUpdate(const __control_config_t* config) { return config == m_config; }
    virtual void UpdateFromConfig() {}
    virtual void SetLutSize(uint32_t x, uint32_t y, uint32_t z) {
        m_lutSize[0] = x;
        m_lutSize[1] = y;
        m_lutSize[2] = z;
    }
    virtual void GetPitches(uint32_t* rowPitch, uint32_t* slicePitch) {
        if (rowPitch) *rowPitch = m_rowPitch;
        if (slicePitch) *slicePitch = m_slicePitch;
    }
    virtual void SetPitches(uint32_t rowPitch, uint32_t slicePitch) {
        m_rowPitch = rowPitch;
        m_slicePitch = slicePitch;
    }
    // 0 after writing a debug file; -1 when the generator has none.
    virtual int32_t Dump(const char* prefix) { return -1; }
    // Copies a record of the kind in; false for an unknown kind or a generator without a result record.
    virtual bool SetState(int32_t kind, const void* record) {
        if (!record) return false;
        switch (kind) {
        case kStateCvmResult:
            if (!m_result) return false;
            std::memcpy(m_result, record, sizeof(dm_cvm_state_t));
            return true;
        case kStateAmbient: std::memcpy(&m_ambient, record, sizeof(m_ambient)); return true;
        default: return false;
        }
    }
    virtual void SetOutputFormat(uint32_t format) { m_outputFormat = format; }
    virtual void SetThreadDispatch(ThreadDispatchBase* dispatcher) { m_dispatcher = dispatcher; }
    virtual uint32_t GetPitchProduct() { return m_rowPitch * m_slicePitch; }
    virtual uint32_t GetOutputFormat() { return m_outputFormat; }

    // The configuration push of a commit: asks NeedsUpdate with the new configuration, stores it, and runs
    // UpdateFromConfig when it was asked for; all under the lock, which the two overrides must not take.
    void ApplyConfig(const __control_config_t* config) {
        std::lock_guard lock(m_lock);
        const bool update = NeedsUpdate(config);
        m_config = config;
        if (update) UpdateFromConfig();
    }

    int64_t Pts() const {
        std::lock_guard lock(m_lock);
        return m_pts;
    }
    const __control_config_t* Config() const {
        std::lock_guard lock(m_lock);
        return m_config;
    }
    bool IsReady() const {
        std::lock_guard lock(m_lock);
        return m_ready;
    }

protected:
    void ClearReady() {
        std::lock_guard lock(m_lock);
        m_ready = false;
    }
    void FailOutput() {
        {
            std::lock_guard lock(m_lock);
            m_output = T{};
            m_ready = true;
        }
        m_readyCondition.notify_all();
    }

    int64_t m_pts = 0;                  // 100-ns units
    dm_cvm_state_t* m_result = nullptr; // the tone-curve generator's, which allocates it
    dm_cvm_ambient_t m_ambient{};
    dm_cvm_params_t m_cvmParams{};
    bool m_ready = false; // guarded by m_lock
    std::condition_variable m_readyCondition;
    const __control_config_t* m_config; // guarded by m_lock
    T m_output{};
    ThreadDispatchBase* m_dispatcher = nullptr;
    uint32_t m_lutSize[3] = {};
    uint32_t m_rowPitch = 0;
    uint32_t m_slicePitch = 0;
    uint32_t m_outputFormat = kOutputFormatUnset;
    mutable std::mutex m_lock; // never held while a cache lock is taken
};

} // namespace spx
