// Test hooks of the GL loader for code that runs on the fake GLFW (no display): a context that
// exists only for the loader, scripted load results and the texts glGetString then gives (and
// when it is asked for them).
#pragma once

#include <string>
#include <vector>

namespace platform {
namespace gl {
namespace testing {

// While set on a thread, HasCurrentContext is true there and the loads on that thread open
// nothing: they take the scripted results below (0 when none is left) and a 0 loads a table
// whose glGetString gives the scripted texts.
void SetFakeContextCurrent(bool current);

void ScriptInitResults(const std::vector<int>& results);          // gl3wInit
void ScriptInitWithPathResults(const std::vector<int>& results);  // gl3wInitWithPath
// Defaults: "4.5 (fake)", "4.50", "fake renderer".
void SetStrings(const std::string& version, const std::string& shading_language_version,
                const std::string& renderer);
// A call each glGetString of the fake table makes first (null: none), for a test that holds it.
void SetStringQueryHook(void (*hook)());
// The glGetString calls of the fake table so far.
int StringQueries();
// The paths given to gl3wInitWithPath on a fake context, in order.
std::vector<std::string> InitWithPathCalls();
// Scripts, texts and the journal back to their defaults (the current thread's context stays).
void Reset();

}  // namespace testing
}  // namespace gl
}  // namespace platform
