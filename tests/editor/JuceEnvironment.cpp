// Every editor test runs inside one JUCE GUI environment (message manager, desktop, fonts), set up
// once for the test program; no display is needed.

#include "EditorTestSupport.h"

namespace
{
const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new editortest::JuceEnvironment);
} // namespace
