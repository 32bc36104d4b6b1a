#include "FormFixture.h"
#include "RecordingBus.h"

namespace pendulix {
namespace {

using Tone = RecordingBus::Tone;

class TestTonesTest : public FormFixture {
protected:
    RecordingBus bus;
};

TEST_F(TestTonesTest, FirstAndOtherBeatTonesAtTheChosenLength) {
    form->bpLen->SetValue(3);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    QTest::mouseClick(form->btTest2, Qt::LeftButton);
    // 1000 Hz and 300 Hz, 3001 iterations each.
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{{1193, 3001}, {3977, 3001}}));
}

TEST_F(TestTonesTest, SilentWhileTheMetronomeRuns) {
    form->btRun->SetDown(true);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    QTest::mouseClick(form->btTest2, Qt::LeftButton);
    EXPECT_TRUE(bus.log.empty());
}

TEST_F(TestTonesTest, SoundSwitchIsNotConsulted) {
    form->btSound->SetDown(false);
    QTest::mouseClick(form->btTest1, Qt::LeftButton);
    EXPECT_EQ(bus.Tones().size(), 1u);
}

struct TypedCase {
    const char* what;
    const char* field;
    const char* typed;
    const char* button;
    Tone tone;
};

class TypedValueTest : public TestTonesTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValueTest, ClickCommitsTheTypedValueFirst) {
    const TypedCase& c = GetParam();
    form->bpLen->SetValue(1);
    auto* field = form->findChild<TSpinEdit*>(QString::fromLatin1(c.field));
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::mouseClick(form->findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
    EXPECT_EQ(bus.Tones(), (std::vector<Tone>{c.tone})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValueTest,
    ::testing::Values(
        TypedCase{
            "9000 typed into the first beat gives 5000 Hz", "bpHi", "9000", "btTest1", {238, 1001}},
        TypedCase{
            "50 typed into the other beats gives 100 Hz", "bpLo", "50", "btTest2", {11931, 1001}},
        TypedCase{"a lone sign gives the minimum", "bpHi", "-", "btTest1", {11931, 1001}},
        TypedCase{"length 20 typed is clamped to 9", "bpLen", "20", "btTest1", {1193, 9001}}),
    PENDULIX_CASE_NAME(what));

} // namespace
} // namespace pendulix
