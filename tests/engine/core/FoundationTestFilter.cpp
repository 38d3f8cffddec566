/*
 * Tests the filter base pattern through Doubler, a single-output element that doubles its input,
 * and RecordingHandler, which logs every call a properties handler receives. It checks when
 * setPropertiesHandler pushes the stored property map, and what the property callbacks do without
 * a handler. It checks the exact port names of BasicFilterMeta, how setMaxBlockSize sizes a zeroed
 * output buffer that only grows, and how iterate keeps a trial result that endIteration writes at
 * a sample index. Finally it checks how DSPContext owns registered filters, rejects duplicate
 * names and forwards rate and block size in registration order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/BasicFilterMeta.h"
#include "engine/core/DSPContext.h"
#include "engine/core/InvalidArgumentException.h"
#include "engine/core/OperationNotSupportedException.h"
#include "engine/core/PropertiesHandler.h"
#include "engine/core/SingleOutputFilter.h"

namespace {

// A one-output element that doubles its input; counts its lifetime events.
class Doubler : public qel::SingleOutputFilter {
public:
    using qel::SingleOutputFilter::init;
    using qel::SingleOutputFilter::process;

    // deletions and rateLog belong to the caller and may be null; a null pointer switches off
    // counting or logging, which is why both uses check them.
    explicit Doubler(int* deletions = nullptr, std::vector<std::string>* rateLog = nullptr)
        : SingleOutputFilter("Doubler"), deletions(deletions), rateLog(rateLog) {}
    ~Doubler() override {
        // Counts each destruction so the registry test can tell that the context deleted every
        // filter it owns exactly once.
        if (deletions) ++*deletions;
    }
    void init(const std::string& elementName, const qel::PropertyMap& map,
              const std::shared_ptr<qel::DSPContext>& ctx) override {
        SingleOutputFilter::init(elementName, map, ctx);
    }
    void process(const qel::scalar* in, qel::scalar* out, uint64_t n) override {
        for (uint64_t i = 0; i < n; ++i) out[i] = 2.0f * in[i];
    }
    qel::scalar* iterate(const std::shared_ptr<std::vector<qel::scalar>>& inputs, uint64_t, int32_t) override {
        // Writes only the trial slot and returns its data; nothing reaches the output buffer until
        // endIteration. The iteration test expects this call to throw std::out_of_range when
        // inputs is empty.
        trialOutputs[0] = 2.0f * firstInput(inputs);
        return trialOutputs.data();
    }
    void samplingRateChanged(float rate) override {
        // The rate is truncated to an int, so filter a at 96000.0f logs a@96000. The base call
        // then routes the change, to the handler when one is set.
        if (rateLog) rateLog->push_back(name + "@" + std::to_string(static_cast<int>(rate)));
        SingleOutputFilter::samplingRateChanged(rate);
    }
    std::shared_ptr<qel::ElementMeta> getMeta() const override {
        // One meta object is shared by every Doubler and created on the first call.
        static const auto meta = std::make_shared<qel::BasicFilterMeta>();
        return meta;
    }

private:
    int* deletions;
    std::vector<std::string>* rateLog;
};

class RecordingHandler : public qel::PropertiesHandler {
public:
    // Each callback is only recorded, in call order, so the tests can inspect what the filter
    // forwarded.
    void propertiesChanged(const qel::PropertyMap& map) override { maps.push_back(map); }
    void propertyChanged(const std::string& name, float value) override { changes.emplace_back(name, value); }
    void samplingRateChanged(float rate) override { rates.push_back(rate); }
    // Reports no per-sample calculation; the two calculate overloads do nothing because these
    // tests never call them.
    bool calculatesPerSample() override { return false; }
    void calculate(qel::scalar, qel::scalar) override {}
    void calculate(int32_t, qel::scalar, qel::scalar) override {}

    std::vector<qel::PropertyMap> maps;
    std::vector<std::pair<std::string, float>> changes;
    std::vector<float> rates;
};

// Each call makes a fresh, empty context; its sampling rate starts at 0, as the registry test
// checks.
std::shared_ptr<qel::DSPContext> context() { return std::make_shared<qel::DSPContext>(); }

TEST(PropertiesHandlerAttach, CalledOnceOnlyWhenTheFilterHasProperties) {
    const qel::PropertyMap map{{"Frequency", "100"}, {"Q", "0.7"}};
    struct Case {
        const char* label;
        bool withMap;
        size_t expectedMaps;
    };
    // Each case inits a new Doubler. A nonempty map is handed to the handler once, at the moment
    // the handler is attached; an empty map is not handed over at all.
    for (const Case c : {Case{"with map", true, 1}, Case{"empty map", false, 0}}) {
        SCOPED_TRACE(c.label);
        Doubler filter;
        filter.init("d", c.withMap ? map : qel::PropertyMap{}, context());
        auto handler = std::make_shared<RecordingHandler>();
        filter.setPropertiesHandler(handler);
        ASSERT_EQ(handler->maps.size(), c.expectedMaps);
        if (c.withMap) {
            EXPECT_EQ(handler->maps[0], map);
        }
        // With a handler, scalar changes and rate changes go to it.
        filter.propertyChanged("Gain", 0.5f);
        filter.samplingRateChanged(44100.0f);
        ASSERT_EQ(handler->changes.size(), 1u);
        EXPECT_EQ(handler->changes[0].first, "Gain");
        EXPECT_EQ(handler->rates, std::vector<float>{44100.0f});
    }
    // init without a map behaves like an empty map: attaching a handler makes no propertiesChanged
    // call.
    Doubler bare;
    bare.init("bare", context());
    auto handler = std::make_shared<RecordingHandler>();
    bare.setPropertiesHandler(handler);
    EXPECT_TRUE(handler->maps.empty());
}

TEST(FilterDefaults, UnsupportedOperationsNameTheElement) {
    Doubler filter;
    filter.init("dbl", qel::PropertyMap{}, context());
    // Without a handler, a rate change is silently dropped, while the property callbacks below
    // throw.
    filter.samplingRateChanged(48000.0f); // no handler: no effect
    // Runs call and requires an OperationNotSupportedException with exactly this message. A call
    // that returns normally is recorded as a failure, and the remaining checks still run.
    auto expectMessage = [](auto&& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const qel::OperationNotSupportedException& e) {
            EXPECT_EQ(e.getMessage(), message);
        }
    };
    // The scalar variant calls the element a Filter, while the map and vector variants call it an
    // Element; the texts must match exactly.
    expectMessage([&] { filter.propertyChanged("Gain", 1.0f); }, "propertyChanged(scalar) is not supported. Filter: dbl");
    expectMessage([&] { filter.propertiesChanged({}); }, "propertiesChanged is not supported. Element: dbl");
    expectMessage([&] { filter.propertyChanged("A", std::make_shared<std::vector<qel::scalar>>()); },
                  "propertyChanged(vector) is not supported. Element: dbl");
}

TEST(BasicFilterMeta, ExactPortNames) {
    qel::BasicFilterMeta meta;
    EXPECT_EQ(meta.getInputIndex("in"), 0);
    EXPECT_EQ(meta.getOutputIndex("out"), 0);
    EXPECT_EQ(meta.getNumberOfInputs(), 1);
    EXPECT_EQ(meta.getNumberOfOutputs(), 1);
    // Port names are case-sensitive, and the input name is not accepted as an output name.
    try {
        meta.getInputIndex("In");
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Invalid input port name: In. Expected \"in\".");
    }
    try {
        meta.getOutputIndex("in");
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Invalid output port name: in. Expected \"out\".");
    }
}

TEST(SingleOutputPattern, BufferGrowsZeroedAndOnlyGrows) {
    Doubler filter;
    filter.init("d", qel::PropertyMap{}, context());
    ASSERT_EQ(filter.getOutputs().size(), 1u);
    // Until a block size is set, the single output pointer is null.
    EXPECT_EQ(filter.getOutputs()[0], nullptr);
    // Zero and negative sizes are rejected. The message has no space before the number, e.g.
    // Invalid maxBlockSize-3.
    for (int64_t bad : {0, -3}) {
        try {
            filter.setMaxBlockSize(bad);
            FAIL();
        } catch (const qel::QELException& e) {
            EXPECT_EQ(e.getMessage(), "Doubler: Invalid maxBlockSize" + std::to_string(bad));
        }
    }
    filter.setMaxBlockSize(4);
    qel::scalar* first = filter.getOutput(0);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(first[i], 0.0f);
    const std::vector<qel::scalar> in{1, 2, 3, 4};
    // Input 1,2,3,4 becomes 2,4,6,8 in the buffer fetched earlier, so first[3] reads 8.
    filter.process(std::vector<const qel::scalar*>{in.data()}, 4);
    EXPECT_EQ(first[3], 8.0f);
    // Shrinking to 2 keeps the 4-sample buffer at the same address.
    filter.setMaxBlockSize(2);
    EXPECT_EQ(filter.getOutput(0), first) << "a smaller block must not reallocate";
    // Growing to 16 must update the pointer that getOutputs reports. All 16 samples must read
    // zero, so the earlier 2,4,6,8 are not carried over.
    filter.setMaxBlockSize(16);
    EXPECT_EQ(filter.getOutputs()[0], filter.getOutput(0));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(filter.getOutput(0)[i], 0.0f) << "grown buffer must be silent";
    try {
        // A single-output filter has only index 0.
        filter.getOutput(1);
        FAIL();
    } catch (const qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Doubler: Invalid output index: 1");
    }
}

TEST(SingleOutputPattern, IterationCommitsTrialAtIndex) {
    Doubler filter;
    filter.init("d", qel::PropertyMap{}, context());
    filter.setMaxBlockSize(3);
    // Input 1.5 at sample index 2 gives the trial result 3.0, visible before commit;
    // endIteration(2) then writes it into sample 2 of the 3-sample buffer.
    filter.iterate(std::make_shared<std::vector<qel::scalar>>(1, 1.5f), 2, 0);
    EXPECT_EQ(filter.getLastIterationResults(), std::vector<qel::scalar>{3.0f});
    filter.endIteration(2);
    EXPECT_EQ(filter.getOutput(0)[2], 3.0f);
    EXPECT_THROW(filter.iterate(std::make_shared<std::vector<qel::scalar>>(), 0, 0), std::out_of_range);
}

TEST(DSPContextRegistry, OwnsFiltersInRegistrationOrder) {
    int deletions = 0;
    std::vector<std::string> rateLog;
    {
        auto ctx = context();
        EXPECT_EQ(ctx->getSamplingRate(), 0.0f);
        for (const char* name : {"a", "b", "c"}) {
            // The unique_ptr frees the filter if init or addElement throws. release comes only
            // after addElement succeeds, leaving the context as owner.
            auto filter = std::make_unique<Doubler>(&deletions, &rateLog);
            filter->init(name, qel::PropertyMap{}, ctx);
            ctx->addElement(filter.get());
            filter.release();
        }
        // The duplicate lives on the stack and is never owned by ctx; the rejected add must leave
        // the three registered filters untouched.
        Doubler duplicate(&deletions);
        duplicate.init("b", qel::PropertyMap{}, ctx);
        try {
            ctx->addElement(&duplicate);
            FAIL();
        } catch (const qel::QELException& e) {
            EXPECT_EQ(e.getMessage(), "DSPContext: Duplicate element name: b");
        }
        ASSERT_EQ(ctx->getElements().size(), 3u);
        EXPECT_EQ(ctx->getElements()[1]->getName(), "b");
        EXPECT_NE(ctx->getElements()[1], &duplicate);

        // The context calls each element's samplingRateChanged in registration order, so the log
        // reads a, b, c.
        ctx->setSamplingRate(96000.0f);
        EXPECT_EQ(rateLog, (std::vector<std::string>{"a@96000", "b@96000", "c@96000"}));
        EXPECT_EQ(ctx->getElement("c"), ctx->getElements()[2]);
        // Lookup by name is case-sensitive.
        try {
            ctx->getElement("C");
            FAIL();
        } catch (const qel::InvalidArgumentException& e) {
            EXPECT_EQ(e.getMessage(), "DSOContext: Cannot find element with name C");
        }
        // The context's block size is passed on to its elements.
        ctx->setMaxBlockSize(8);
        EXPECT_EQ(ctx->getElements()[0]->getMaxBlockSize(), 8);
    }
    // Leaving the scope destroys the stack duplicate and then ctx, which deletes its three
    // filters: 1 + 3 = 4.
    EXPECT_EQ(deletions, 4) << "three owned filters once each, plus the stack duplicate";
}

} // namespace
