#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the mode switch does to the values of the paired controls
// (LinkedControlPairs): for each audio block, the values the controls take
// and the values the host must be told, and for a restored state, the mode
// it sets. Parameter ids and values only: the owner reads and writes its
// controls through `Controls` and hands the reports on through `Reports`.
// The controller's share, LinkedHostValues (plugin/controller), keeps the
// host's own values in step with what is reported here.
//
// Mode ("Mode"): below 0.33333 mono, above 0.666667 linked stereo, dual in
// between (ControlValueTransforms). Mono and linked stereo are the linked
// positions; a value that is not a number is mono.
//
// A block's values are one change of the whole:
// 1. A "Mode" that moves the switch to another position is applied first,
//    so the values that come with it land in the mode they were chosen for.
//    A move into a linked position copies every left value to its right
//    partner and owes the host every paired value; a right value that
//    comes alone as the half stands (the host's own, re-sent) leaves the
//    copy. A "Mode" that leaves the position as it is (hosts that send
//    every value in every block) moves nothing and copies nothing.
// 2. Dual: every value as given.
// 3. Linked, the switch standing: a paired value the block brings is
//    - unchanged: what the half holds already: nothing is written;
//    - a reaction: the host re-sending its own value of the half (its lane:
//      what it last sent or was told) in the block right after the plug-in
//      changed it there: after a report, the value the report replaced;
//      after the half came with its partner on one value (perhaps the
//      controller's mirror), the value before, the partner left as it is;
//      and its lane itself while a report of the half is still owed (no
//      block could tell it the change yet). A block that carries no values,
//      or only values the host was told (its reports sent back, as
//      JUCE-based hosts do in a block that writes nothing over them), says
//      nothing new: what the host last sent for a half stays its own value.
//      A host reacts within one stream only. So after blocks without
//      values, and after a deactivation, processing stopped or a set-up
//      (streamEnded), a value is a reaction only where the host sent it
//      itself in the last block that carried values, over the report that
//      replaced it or while that report was owed (a constant lane); after
//      a break, a lane over a report owed since before it is one only where
//      the lane is a value the host was told (the controller hands such a
//      copy back at once, and a GUI refresh can bring it after a newer
//      change of the pair). Nothing changes; the half is reported again;
//    - moved: anything else. A person moves a pair a few blocks after it
//      last changed, never in the block right after, so a move always
//      lands, also back to a value the half held before; only a move, after
//      blocks without values or a break, to the value the host itself sent
//      for the half in the last block that carried values and was told
//      over since is that constant lane to the plug-in.
//    This is the reaction rule; the docs and the table below refer to it.
// 4. Linked, one half moved alone: the partner takes its value (mirrored)
//    and the host is told the partner's value.
// 5. Linked, a pair given whole: both end on the value of the half that
//    moved, the left one's when both did; the other yields and is
//    reported. When neither moved, nothing changes.
// 6. Linked, a pair that comes whole in a block that moved the switch: both
//    halves as given (a preset is never mirrored onto itself).
// 7. Mono, while the right output still fades over to the left one (a move
//    into mono): whatever a right half is to take (copies, mirrors, a
//    yielding half, the host's own value) waits until the right chain is no
//    longer heard, so that entering mono adds no step; the engine stops at
//    that very sample for it (Processor::pauseAt), so the sound does not
//    depend on where blocks end. It is written at once when the switch
//    leaves mono first. The host is told the values at once.
// Every value a block ends on that differs from what the host sent is
// owed to the host until a block reports it: the block itself (a bypassed
// block too), or the first one after it that can, whatever position the
// switch has moved to meanwhile. A value the host sends itself settles what
// was owed for that parameter.
//
// | block carries               | dual      | linked, switch moved    | linked, switch stands           |
// |-----------------------------|-----------|-------------------------|---------------------------------|
// | nothing of the pair         | -         | right = left, reported  | -                               |
// | one half, moved             | as given  | partner = it, reported  | partner = it, reported          |
// | one half, unchanged         | as given  | right = left, reported  | -                               |
// | one half, a reaction (3.)   | as given  | partner = it, reported  | nothing changes, half reported  |
// | both halves                 | as given  | as given                | the moved half's, left first    |
// | both, neither moved         | as given  | as given                | -, reactions reported           |
// | "Mode" in the same position | -         | -                       | nothing copied                  |
//
// A restored state keeps every value as stored; its "Mode" sets the
// position once the whole state is in, copying and reporting nothing (the
// controller reads the same values from the same stream), and what was
// owed or waiting before it is dropped.
//
// Threading: prepare on the main thread while no block runs; the block calls
// on the audio thread, where nothing allocates; restored on the main thread,
// possibly while a block runs. The position is atomic.
class LinkedValues {
public:
    using Id = std::int32_t;

    // The owner's controls by parameter id.
    class Controls {
    public:
        // The control's value; not a number for an id without a control.
        virtual float value(Id id) const = 0;
        // Sets the control (in a block, for the engine's next block); an id
        // without a control is passed over.
        virtual void write(Id id, float value) = 0;

    protected:
        ~Controls() = default;
    };

    // Where the values the host must be told go, in the order given.
    class Reports {
    public:
        virtual void report(Id id, double value) = 0;

    protected:
        ~Reports() = default;
    };

    struct Pair {
        Id left;
        Id right;
    };

    // The product's pairs (LinkedControlPairs), each left half first, by
    // the id that `idOf` gives a parameter's name (-1: none).
    static std::vector<Pair> productPairs(const std::function<Id(const std::string&)>& idOf);

    // Parameter ids 0 to idCount - 1; the "Mode" id (-1: none) and the pairs
    // (ids outside that range are passed over), in the order they are reported.
    void prepare(Id idCount, Id modeId, const std::vector<Pair>& pairs);

    bool linked() const { return linkedPosition.load(); }
    bool mono() const { return monoPosition.load(); }

    // --- A block (audio thread) ---

    // First in every block: whether the right output was, at the end of the
    // last block, the left one alone (mono, its fade over). Writes what
    // waited for that.
    void beginBlock(bool rightHidden, Controls& controls);
    // Whether right halves wait for the right output to be hidden.
    bool waitsForRightHidden() const { return anyWaiting; }
    // The right output became the left one alone inside the block, before
    // the engine runs on: writes what waited for that.
    void rightHidden(Controls& controls);
    // The last value of each of the block's changes, clamped into [0, 1], in
    // the host's order.
    void take(Id id, double value);
    // Writes what the block's values become (see above).
    void apply(Controls& controls);
    // The values owed to the host, each once: after a move into a linked
    // position every paired value, then the others in the order
    // they were owed.
    void report(const Controls& controls, Reports& reports);

    // --- A restored state (main thread) ---

    // The state's "Mode" value, once every entry is in.
    void restored(float modeValue);

    // --- The host's stream (any thread) ---

    // The stream of blocks broke off (a deactivation, processing stopped, a
    // set-up), marked once the owner has taken the break: the next block
    // judges reactions as the reaction rule says after a break.
    void streamEnded() { streamBroke.store(true); }

    // --- A saved state (main thread, possibly while a block runs) ---

    // The value to save for a parameter: a right half's value that waits
    // for the right chain to go unheard is the one the host was told, and
    // the one to save; else the control's. The waiting value is read before
    // the control, as a block writes the control before it withdraws the
    // waiting value, so a state never holds the value a write replaced.
    float savedValue(Id id, const Controls& controls) const;

private:
    // What a block makes of a value it brings.
    enum class Fate : std::uint8_t {
        None,      // the block brings no value for it
        AsGiven,   // the host's own value, applied as sent
        Yields,    // takes its partner's value (a pair given whole)
        Reaction,  // a reaction: the half keeps its value and is reported again
        Unchanged, // what the half holds already: nothing to write
    };
    struct Entry {
        Fate fate = Fate::None;
        double value = 0.0; // the value applied
        double sent = 0.0;  // the value as the host sent it
        bool wasOwed = false; // a report of it was owed when the host sent it
    };
    // What lives from block to block, by parameter id.
    struct Held {
        Id partner = -1;
        bool left = false;     // a pair's left half
        bool laneTold = false; // the lane is a value it was told, not one it sent or knew
        // The host's own value for it (its lane): what it last sent or was
        // told, or what it held before the linking first changed it (not a
        // number: the control's value, which the host knows).
        double lane = 0.0;
        // The value the next block may bring as a reaction to the last one
        // (not a number: none): the lane its report told over, or, where
        // it came with its partner on one value (perhaps the controller's
        // mirror: `overMirror`), the lane before that block.
        double reactsTo = 0.0;
        bool overMirror = false;
        bool owed = false;   // a report is owed
        // Owed over a break of the stream, its lane neither sent in the
        // last block with values nor told (see the reaction rule).
        bool owedOverBreak = false;
        bool sentLast = false; // the host sent it in the last block that carried values
        bool listed = false; // in the list of owed reports
        double owedValue = 0.0;
    };

    Entry* entry(Id id);
    Id partnerOf(Id id) const;
    bool isRightHalf(Id id) const;
    // The value a right half waits to take, or not a number.
    float waitingValue(Id id) const;
    // A control's value as the linking leaves it (a waiting value counts).
    float current(Id id, const Controls& controls) const;
    // Every write of a paired control: a right half waits while the right
    // output still fades over to the left one (mono).
    void write(Id id, float value, Controls& controls);
    // A value the linking makes of its own: the host's lane is kept first.
    void writeLinked(Id id, float value, Controls& controls);
    void writeWaiting(Controls& controls);
    void owe(Id id, double value);
    // A report reaches the host's lane.
    static void tell(Held& h, double value);
    // Sets the position for a mode value; a move into a linked position
    // copies every left value to its right partner.
    void move(float modeValue, Controls& controls);
    bool moves(float modeValue) const;
    // While linked and the switch stands: what each paired value the block
    // brings is (unchanged, a reaction, a move), and which half of a pair
    // given whole yields.
    void judgePairs(const Controls& controls);
    Fate judge(Id id, const Controls& controls) const;
    // The host's lanes after the block's values.
    void keepLanes();
    // A block without values or a break: what the next block may bring as
    // a reaction is only a lane the host sent itself.
    static void closeWindow(Held& h);

    Id modeId = -1;
    std::vector<Pair> pairs;
    std::vector<Entry> entries;
    std::vector<Held> held;
    // The ids given in this block, each once, in the host's order.
    std::vector<Id> order;
    std::size_t given = 0;
    // The ids owed a report, each once, in the order they were owed.
    std::vector<Id> owedOrder;
    std::size_t owedCount = 0;
    bool anyWaiting = false;
    // Whether the right output was the left one alone when this block began.
    bool rightHiddenAtStart = true;
    std::atomic<bool> linkedPosition{false};
    std::atomic<bool> monoPosition{false};
    // A move into a linked position owes the host every paired value.
    bool syncOwed = false;
    // By parameter id, the value a right half waits to take until the right
    // chain is no longer heard (not a number: none). Atomic, as a saved
    // state reads them too.
    std::unique_ptr<std::atomic<float>[]> waiting;
    std::size_t waitingSize = 0;
    // A state was restored: what was owed or waiting is dropped.
    std::atomic<bool> restoredSince{false};
    std::atomic<bool> streamBroke{false};
};
