#include <windows.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "engine/controller/spx_controller.h"
#include "engine/log/host_logger.h"
#include "engine/render/d3d11_error.h"

namespace spx {

namespace {

// A wake is a plain flag and a signal, so one sent between the body's check and its wait would be lost; the
// body looks again after this long.
constexpr std::chrono::milliseconds kWakeRecheck{20};

} // namespace

void SpxControllerBase::WakePreGeneration() {
    m_newMetadata.store(true);
    m_wakeCondition.notify_one();
}

void SpxControllerBase::RunPreGeneration() {
    PreGenerate(true);
}

void SpxControllerBase::PreGenerate(bool withCombined) {
    std::lock_guard workerLock(m_workerLock);
    struct RunningFlag {
        std::atomic<bool>& flag;
        explicit RunningFlag(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~RunningFlag() { flag.store(false); }
    } running(m_workerRunning);

    m_composerCollector.Resume();
    m_dmCollector.Resume();
    m_comboCollector.Resume();
    // Stop sets its flag before it looks at the running flag, and the body the other way round, so one of the
    // two sees the other.
    if (m_stopped.load()) {
        m_keepRunning.store(false);
        return;
    }
    if (m_composerCollector.PreGenerationCount() == 0) {
        m_keepRunning.store(false);
    } else {
        m_newMetadata.store(true);
        m_keepRunning.store(true);
    }

    try {
        while (m_keepRunning.load()) {
            CompLutGenD3D11* composer = m_composerCollector.TakeForPreGeneration();
            DmLutGenD3D11GPU* dm = composer ? m_dmCollector.TakeForPreGeneration() : nullptr;
            ComboLutGenD3D11Sm5* combo = dm && withCombined ? m_comboCollector.TakeForPreGeneration() : nullptr;
            // Reservations left behind when the body ends here go back with Stop.
            if (!m_keepRunning.load() || !dm || (withCombined && !combo)) break;

            bool generated = false;
            while (!generated) {
                std::unique_lock outputLock(m_outputLock);
                while (!m_newMetadata.load() && m_keepRunning.load())
                    m_wakeCondition.wait_for(outputLock, kWakeRecheck);
                if (!m_keepRunning.load()) return;
                m_newMetadata.store(false);

                int64_t pts = -1;
                MetadataHandle handle{};
                if (!m_metadata->GetNextMetadata(pts, handle)) continue;
                // A frame at or after this time was shown already.
                if (pts <= m_lastShownPts.load()) {
                    m_metadata->RetireMetadata(pts);
                    continue;
                }
                FitCachesToTables();
                m_composerCollector.RegisterPreGenerated(composer, pts);
                m_dmCollector.RegisterPreGenerated(dm, pts);
                if (combo) m_comboCollector.RegisterPreGenerated(combo, pts);
                if (!m_keepRunning.load()) return;

                composer->SetPts(pts);
                composer->SetThreadDispatch(&m_preGenerationPool);
                GenerateComposerLut(pts, handle.composer, handle.image, composer);
                dm->SetPts(pts);
                dm->SetThreadDispatch(&m_preGenerationPool);
                GenerateDmLut(pts, handle.image, dm);
                if (combo) {
                    combo->SetPts(pts);
                    combo->SetThreadDispatch(&m_preGenerationPool);
                    GenerateComboLut(pts, combo, composer, dm);
                }
                generated = true;
            }
        }
    } catch (...) {
        ReturnPreGenerationLeftovers();
        throw;
    }
}

void SpxControllerBase::ReturnPreGenerationLeftovers() {
    // No frame is between acquire and unlock while the output lock is held, so every generator in use is one
    // that this body registered; their tables are made again on demand.
    std::lock_guard lock(m_outputLock);
    m_composerCollector.ReturnAll();
    m_dmCollector.ReturnAll();
    m_comboCollector.ReturnAll();
}

void SpxControllerD3D11::RunPreGeneration() {
    try {
        PreGenerate(false);
    } catch (const std::exception& e) {
        ControllerHostLog(LogLevel::Error, "SpxControllerD3D11", "---------------std::exception thrown--------=%s",
                          e.what());
        if (const std::optional<D3D11Failure> failure = CaughtD3D11Failure()) {
            ControllerHostLog(LogLevel::Error, "SpxControllerD3D11", "MyD3D11Exception hr=0x%08X at %s:%u",
                              static_cast<uint32_t>(failure->code), failure->file, failure->line);
        }
    } catch (...) {
        ControllerHostLog(LogLevel::Error, "SpxControllerD3D11", "---------------Unknown Exception thrown--------=");
    }
}

} // namespace spx
