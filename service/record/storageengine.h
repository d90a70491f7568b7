#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "base/json/value.h"

class Buffer;
class Restored;

/**
 * What every store of postponed messages offers. One engine object is used by
 * one thread only: the application's on the main thread, the reviver's copy on
 * the reviver thread.
 *
 * A record leaves the store only after its publish is confirmed: load and
 * dump hand records out and keep them, and settle removes the confirmed ones.
 */
class StorageEngine
{
public:
    using Loaded = std::function<void(const Restored &)>;
    using Dumped = std::function<void(const Restored &, int64_t)>;

    virtual ~StorageEngine() = default;

    /// Hands up to max due records that are not out already to callback, in due order, and keeps them
    /// in the store until they are settled. Returns how many it handed out. Never throws.
    virtual uint64_t load(uint64_t max, const Loaded &callback) = 0;

    /// Stores the records of buffer; returns how many of them, counted from the front, are now stored.
    virtual uint64_t add(const Buffer &buffer) = 0;

    /// Hands every stored record that is not out already to callback with the seconds still to go
    /// until it falls due (0 when due), keeping it until settled. Returns how many it handed out.
    virtual uint64_t dump(const Dumped &callback) = 0;

    /// The engine's figures as a JSON object.
    virtual Kestrow::JSON::Value stats() = 0;

    /// The same figures for a metrics scrape, which must stay cheap: records that stats() shows in full
    /// appear only with their due time ("key") and seconds to go ("ttl"). By default stats().
    virtual Kestrow::JSON::Value counts() { return stats(); }

    /// JSON view of the record that falls due first (last); null when there is none.
    virtual Kestrow::JSON::Value first() { return Kestrow::JSON::Value(); }
    virtual Kestrow::JSON::Value last() { return Kestrow::JSON::Value(); }

    /// Takes the store for this process's reviver: a store has one reviving process at most. Throws a runtime
    /// error naming the store when another process has it. By default nothing is enforced (MongoDB).
    virtual void claim() {}

    /// Takes the store for this process as claim() does, unless another process revives it: true when this
    /// process holds it (already or now), false when another one does. Throws a runtime error when the lock
    /// cannot be tried at all. By default true (MongoDB).
    virtual bool tryClaim() { return true; }

    /// Records that another engine of this process handed out and that were never settled (the reviver's
    /// publishes still unconfirmed when it stopped): this engine hands none of them out again, and they stay
    /// stored for the next start. Main thread, after the reviver has ended.
    virtual void withhold(const std::vector<std::string> &keys) { (void)keys; }

    /// Appends to keys (as Restored::key() names them) every record this engine has handed out and not settled:
    /// those unconfirmed, and those confirmed whose removal has not succeeded. By default none (an engine that
    /// hands nothing out at a stop has nothing to withhold).
    virtual void held(std::vector<std::string> &keys) const { (void)keys; }

    /// Settles records handed out by this engine, named by Restored::key(): confirmed ones leave the store,
    /// released ones may be handed out again. Confirmed keys that could not be removed yet stay out and are
    /// tried again by the next call. Returns how many records it removed. Never throws.
    virtual uint64_t settle(const std::vector<std::string> &confirmed, const std::vector<std::string> &released) = 0;

    /// The removal of confirmed records, made by this engine and run on another thread, so that the engine's
    /// own thread goes on handing records out while their write transaction commits.
    class Removal
    {
    public:
        virtual ~Removal() = default;
        /// Removes the records; on any one thread, once. Never throws.
        virtual void run() = 0;
    };

    /// Settling in steps: note() marks records as settle() does; removal() takes the confirmed ones that no
    /// removal holds (null when there are none); after its run() on another thread, removed() takes it back,
    /// forgets what it removed and returns how many, and keeps the rest confirmed for the next removal. Until
    /// then its records stay out. An engine that removes only in settle() does so in note() and gives no
    /// removal. Never throw.
    virtual void note(const std::vector<std::string> &confirmed, const std::vector<std::string> &released)
    {
        settle(confirmed, released);
    }
    virtual std::unique_ptr<Removal> removal() { return nullptr; }
    virtual uint64_t removed(std::unique_ptr<Removal> removal)
    {
        (void)removal;
        return 0;
    }
};
