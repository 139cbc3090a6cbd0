#pragma once

// Mediator and colleagues over (presentation time, value) pairs, and the backlight tracker that records the
// pairs its colleagues send. The DM tone-curve generators are colleagues of their controller's tracker.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace spx {

// A presentation time in 100 ns units with the value that belongs to it.
using PtsValue = std::pair<int64_t, float>;

template <class T>
class Colleague;

template <class T>
class Mediator {
public:
    virtual ~Mediator() = default;
    virtual void Send(int32_t kind, const T& value) {}
    virtual void Notify() {}

    size_t ColleagueCount() const {
        std::lock_guard lock(m_lock);
        return m_colleagues.size();
    }

private:
    friend class Colleague<T>;

    void Add(Colleague<T>* colleague) {
        std::lock_guard lock(m_lock);
        m_colleagues.push_back(colleague);
    }
    void Remove(Colleague<T>* colleague) {
        std::lock_guard lock(m_lock);
        m_colleagues.erase(std::remove(m_colleagues.begin(), m_colleagues.end(), colleague), m_colleagues.end());
    }

    std::vector<Colleague<T>*> m_colleagues;
    mutable std::mutex m_lock; // guards the list
};

// Joins its mediator's list for its lifetime; the mediator must outlive it.
template <class T>
class Colleague {
public:
    explicit Colleague(Mediator<T>* mediator) : m_mediator(mediator) {
        if (m_mediator) m_mediator->Add(this);
    }
    virtual ~Colleague() {
        if (m_mediator) m_mediator->Remove(this);
    }
    Colleague(const Colleague&) = delete;
    Colleague& operator=(const Colleague&) = delete;

    virtual void Send(int32_t kind, const T& value) {
        if (m_mediator) m_mediator->Send(kind, value);
    }
    virtual void Receive() {
        if (m_mediator) m_mediator->Notify();
    }

private:
    Mediator<T>* m_mediator;
};

// Keeps the latest pairs of each of two kinds, by presentation time.
class BacklightTracker : public Mediator<PtsValue> {
public:
    // Records the pair under kind 0 or 1 (other kinds are ignored). A pair earlier than every recorded one
    // (time went back, as after a seek) starts the kind afresh; a time already recorded keeps its first value;
    // past the capacity the earliest pair goes.
    void Send(int32_t kind, const PtsValue& value) override;
    void Reset();

    // A copy of the pairs of one kind; empty for other kinds.
    std::map<int64_t, float> Entries(int32_t kind) const;

    static constexpr size_t kCapacity = 16;

private:
    std::map<int64_t, float> m_entries[2];
    mutable std::mutex m_lock; // guards both maps
};

// What the DM generators of one controller share: a tracker that the controller clears when generators are
// created, a colour-profile mode is applied or the engine is flushed.
class DmLutGenShared {
public:
    DmLutGenShared() : m_tracker(std::make_unique<BacklightTracker>()) {}
    virtual ~DmLutGenShared() = default;

    void Reset() { m_tracker->Reset(); }
    BacklightTracker& Tracker() { return *m_tracker; }

private:
    std::unique_ptr<BacklightTracker> m_tracker;
};

} // namespace spx
