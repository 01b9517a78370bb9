/*
 * Runs the profiler window on its own thread and draws its contents there. Opening starts the
 * thread and waits on a promise until RunWindow reports whether its setup worked; RunWindow then
 * repeats DrawWindows until the window's close flag is set, and takes everything down itself.
 * Closing sets that flag and joins the thread, or on the window thread itself only sets it.
 * m_windowMutex lets one opening or closing run at a time, while the GLFW lock covers the life of
 * the window handle and the event handling.
 */
#include "qfframework/qfprofilerwindow.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>

#include <boost/filesystem.hpp>

#include "platform/filereplace.h"
#include "platform/glfwlock.h"
#include "platform/memorystatus.h"
#include "platform/videomemory.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qfrenderstatistics.h"

// ImGui finds a saved section by window title, so these names must match the titles given to
// ImGui::Begin, including the space that DrawWindows puts at the end of each pool title.
const char* const kProfilerDefaultLayout =
    "\n[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n[Window][Stats]\n"
    "Pos=25,34\nSize=650,227\nCollapsed=0\n\n[Window][Graphs]\nPos=699,35\nSize=1084,803\n"
    "Collapsed=0\n\n[Window][Threadpool LZ4 Compression ]\nPos=27,278\nSize=297,298\n"
    "Collapsed=0\n\n[Window][Threadpool Project IO ]\nPos=343,277\nSize=183,96\nCollapsed=0\n\n"
    "[Window][Threadpool ConversionDriver ]\nPos=25,594\nSize=300,298\nCollapsed=0\n";

namespace {

constexpr int kWidth = 1800;
constexpr int kHeight = 950;
constexpr const char* kTitle = "Orvanta profiler";
// Without vertical sync (a virtual display, a driver that ignores the swap interval) the
// loop would spin, sending a full 1800 x 950 image to the display each time: a frame takes
// at least this long (30 a second are plenty for figures).
constexpr auto kMinimumFrame = std::chrono::milliseconds(33);
// How long OpenWindow waits for the window thread to report its window.
constexpr auto kOpenBound = std::chrono::seconds(10);
constexpr uint64_t kMiB = 1024 * 1024;

// GL_NVX_gpu_memory_info's total, in KiB.
constexpr GLenum kTotalVideoMemoryNVX = 0x9048;

// Built on first use and kept until the process ends, so the samples outlive the window that took
// them.
ProfilerGraphs& Graphs() {
  static ProfilerGraphs graphs;
  return graphs;
}

// The shipped layout as the file holds it, with its last line ended.
std::string DefaultLayoutText() {
  std::string text = kProfilerDefaultLayout;
  text.push_back('\n');
  return text;
}

// The layout file, resolved once per process; written with the default layout only when
// it does not exist, so that the user's window positions stay and the file does not grow.
const std::string& LayoutFile() {
  // ImGui keeps only the pointer it gets as IniFilename, so the string has to outlive every ImGui
  // context; a static does.
  static const std::string path = [] {
    const boost::filesystem::path file =
        QF::FileSystem::GetAbsolutePath("imgui.ini", QF::Location::LocalAppData);
    // With an error_code these calls report failure without throwing. The path is returned even if
    // the write fails, so the window can still open.
    boost::system::error_code error;
    boost::filesystem::create_directories(file.parent_path(), error);
    if (!boost::filesystem::exists(file, error) &&
        !Platform::ReplaceFileContent(file.string(), DefaultLayoutText(), 0600))
      PrintFunc(1, "Profiler window: could not write %s", file.string().c_str());
    return file.string();
  }();
  return path;
}

void CharCallback(GLFWwindow* window, unsigned int c) {
  ImGui_ImplGlfw_CharCallback(window, c);
}
void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}
void ScrollCallback(GLFWwindow* window, double x, double y) {
  ImGui_ImplGlfw_ScrollCallback(window, x, y);
}
void MouseButtonCallback(GLFWwindow*, int, int, int) {}

// Installed only while RunWindow creates its window; a null text is printed as an empty string.
void GlfwError(int code, const char* text) {
  PrintFunc(1, "Profiler window: GLFW error 0x%x: %s", code, text ? text : "");
}

// The private bytes of the process: Private_Clean + Private_Dirty + Swap of smaps_rollup.
uint64_t PrivateBytes() {
  FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
  // Not every kernel offers smaps_rollup, so the platform's own figure stands in when it cannot be
  // opened.
  if (!file) return Platform::GetProcessMemoryStatus().privateBytes;
  uint64_t total = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long kib = 0;
    // The literal must match from the start of the line, colon included, so "SwapPss:" is not
    // taken for "Swap:". A blank in the format matches any run of blanks: "Private_Dirty:    2048
    // kB" adds 2048 * 1024 = 2097152 bytes.
    if (std::sscanf(line, "Private_Clean: %llu kB", &kib) == 1 ||
        std::sscanf(line, "Private_Dirty: %llu kB", &kib) == 1 ||
        std::sscanf(line, "Swap: %llu kB", &kib) == 1)
      total += kib * 1024;
  }
  std::fclose(file);
  return total;
}

const char* StateName(uint8_t state) {
  switch (state) {
    case Profiler::Working:
      return "Working";
    case Profiler::Throttled:
      return "Throttled";
    default:
      return "Waiting";
  }
}

// Falls back to the waiting colour for an unlisted value, just as StateName falls back to its
// label, so text and colour agree.
ImVec4 StateColour(uint8_t state) {
  switch (state) {
    case Profiler::Working:
      return ImVec4(0.512f, 0.948f, 0.462f, 1.0f);
    case Profiler::Throttled:
      return ImVec4(0.587f, 0.600f, 0.085f, 1.0f);
    default:
      return ImVec4(0.255f, 0.255f, 0.255f, 1.0f);
  }
}

}  // namespace

bool ProfilerGraphs::Sample(double time, const float figures[6]) {
  // A negative time means that nothing was sampled yet. If the first call comes at 5.0, it samples
  // and sets the next time to 5.1; a call at 5.03 is then refused.
  if (m_nextSample < 0.0) m_nextSample = time;
  if (time < m_nextSample) return false;
  for (int f = 0; f < 6; ++f) m_values[f][m_writeIndex] = figures[f];
  m_nextSample += 0.1;
  // After the step the index names the oldest sample, which the next write replaces; 399 wraps to
  // 0.
  m_writeIndex = (m_writeIndex + 1) % kLength;
  return true;
}

std::vector<int> ProfilerPoolRows(int workerCount) {
  std::vector<int> rows;
  // The inner max keeps the square root off negative counts and the outer one keeps a row from
  // being empty. For 10 workers the root is 3.16, so the rows are 3, 3, 3 and 1; zero or fewer
  // workers give no rows.
  const int perRow = std::max(1, int(std::floor(std::sqrt(double(std::max(workerCount, 0))))));
  for (int left = workerCount; left > 0; left -= perRow) rows.push_back(std::min(left, perRow));
  return rows;
}

// --- Profiler's window members

bool Profiler::IsWindowOpen() const {
  // The handle is set once the window's context is current and cleared before the window is
  // destroyed.
  return m_window.load() != nullptr;
}

void Profiler::OpenWindow() {
  PrintFunc(0, "Profiler window requested");
  // Reopening first joins the old window thread, and a thread cannot join itself.
  if (std::this_thread::get_id() == m_windowThreadId.load()) {
    PrintFunc(1, "Profiler window: cannot reopen the window from its own thread.");
    return;
  }
  if (Platform::GlfwLockHeldHere()) {
    // Inside the event poll: the window thread needs the lock this thread holds, so waiting
    // for it here would never end.
    if (m_opening.exchange(true)) return;      // one opening on its way is enough
    // Assigning to a std::thread that is still joinable would terminate the program. m_opening was
    // false, so the earlier opener has already passed its last statement and this join is brief.
    if (m_opener.joinable()) m_opener.join();  // a finished earlier opener
    m_opener = std::thread([this] {
      OpenWindowNow();
      m_opening = false;
    });
    return;
  }
  OpenWindowNow();
}

// Replaces a window that is already open: the old thread is joined before the new one starts, so
// two window threads never share the members.
void Profiler::OpenWindowNow() {
  std::lock_guard<std::mutex> lock(m_windowMutex);
  CloseWindowLocked();
  // Shared with the window thread, so the promise lives until both sides have dropped it.
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> result = opened->get_future();
  m_windowThread = std::thread([this, opened] { RunWindow(opened); });
  if (result.wait_for(kOpenBound) != std::future_status::ready || !result.get()) {
    // The thread ends by itself once it could not make its window.
    if (m_windowThread.joinable()) m_windowThread.join();
    PrintFunc(1, "Profiler window: no display; the window was not opened.");
  }
}

void Profiler::CloseWindow() {
  if (std::this_thread::get_id() == m_windowThreadId.load()) {
    // On the window thread: ask the window to close; its loop then ends the thread.
    std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
    // The loop reads the flag at the start of its next frame, so the frame being drawn is
    // completed first. With no window there is nothing to ask.
    if (GLFWwindow* window = m_window.load()) glfwSetWindowShouldClose(window, GLFW_TRUE);
    return;
  }
  // An opening on its way finishes first, so that its window is the one closed.
  if (m_opener.joinable() && !Platform::GlfwLockHeldHere()) m_opener.join();
  std::lock_guard<std::mutex> lock(m_windowMutex);
  CloseWindowLocked();
}

// The caller holds m_windowMutex. The GLFW lock is released before the join, because the window
// thread needs it to read the close flag and to shut down.
void Profiler::CloseWindowLocked() {
  {
    std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
    if (GLFWwindow* window = m_window.load()) {
      // Taken off first, so that input still arriving before the loop ends no longer reaches
      // ImGui.
      glfwSetCharCallback(window, nullptr);
      glfwSetKeyCallback(window, nullptr);
      glfwSetScrollCallback(window, nullptr);
      glfwSetMouseButtonCallback(window, nullptr);
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
  }
  // Needed even when the user has closed the window: the thread has then ended but stays joinable,
  // and must be joined before m_windowThread is assigned again.
  if (m_windowThread.joinable()) m_windowThread.join();
}

void Profiler::RunWindow(std::shared_ptr<std::promise<bool>> opened) {
  m_windowThreadId = std::this_thread::get_id();
  GLFWwindow* window = nullptr;
  {
    std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
    // GLFW has one error callback for the whole process, so the previous one is put back after the
    // window is created.
    GLFWerrorfun previous = glfwSetErrorCallback(GlfwError);
    if (glfwInit()) {
      // Hints persist from one window creation to the next; without the reset, those set for
      // another window would apply here.
      glfwDefaultWindowHints();
      glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
      window = glfwCreateWindow(kWidth, kHeight, kTitle, nullptr, nullptr);
    }
    glfwSetErrorCallback(previous);
  }
  if (!window) {
    // A thread id may be reused once its thread has ended, so it is cleared here and at the normal
    // exit; otherwise a later thread could be taken for the window thread.
    m_windowThreadId = std::thread::id();
    opened->set_value(false);
    return;
  }
  // The glGetString calls, the ImGui renderer and the swap interval below all need a current
  // context on this thread.
  glfwMakeContextCurrent(window);
  m_window = window;
  std::printf("OpenGL %s GLSL: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
  std::fflush(stdout);

  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = LayoutFile().c_str();
  {
    std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
    // With false the backend installs no callbacks of its own; the ones set below take their
    // place.
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    glfwSetCharCallback(window, CharCallback);
    glfwSetKeyCallback(window, KeyCallback);
    glfwSetScrollCallback(window, ScrollCallback);
    glfwSetMouseButtonCallback(window, MouseButtonCallback);
    glfwSetWindowUserPointer(window, this);
  }
  ImGui_ImplOpenGL3_Init("#version 130");
  ApplyStyle();
  glfwSwapInterval(1);
  // Reported only after the whole setup, so a successful OpenWindowNow returns with the window
  // ready to draw.
  opened->set_value(true);

  for (;;) {
    const auto frameStart = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
      // The break also releases the lock, since the guard belongs to this block.
      if (glfwWindowShouldClose(window)) break;
      // Read every frame so that the viewport set in DrawWindows follows a resized window.
      glfwGetFramebufferSize(window, &m_framebufferWidth, &m_framebufferHeight);
      ImGui_ImplGlfw_NewFrame();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    DrawWindows();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Kept outside the lock: the swap may wait for vertical sync, and other threads would wait for
    // GLFW with it.
    glfwSwapBuffers(window);
    {
      std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
      // Input callbacks run inside this call with the lock held; being recursive, the lock can be
      // taken again by code they reach.
      glfwPollEvents();
    }
    // A frame that took 12 ms sleeps for the other 21; one that took 40 ms goes on at once.
    std::this_thread::sleep_until(frameStart + kMinimumFrame);
  }

  // The renderer frees its GL objects here, so the context must still be current; the ImGui
  // context goes only after both backends.
  ImGui_ImplOpenGL3_Shutdown();
  {
    std::lock_guard<std::recursive_mutex> glfw(Platform::GlfwLock());
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    // Cleared under the same lock that closing takes to read it, and before the destruction, so no
    // closing call gets a dead handle.
    m_window = nullptr;
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
  }
  m_windowThreadId = std::thread::id();
}

void Profiler::ApplyStyle() {
  // Comes first because it fills the whole palette; colours not set below keep the dark preset. It
  // needs the ImGui context to exist.
  ImGui::StyleColorsDark();
  ImVec4* colours = ImGui::GetStyle().Colors;
  colours[ImGuiCol_Text] = ImVec4(0.80f, 0.80f, 0.83f, 1.00f);
  colours[ImGuiCol_TextDisabled] = ImVec4(0.24f, 0.23f, 0.29f, 1.00f);
  colours[ImGuiCol_WindowBg] = ImVec4(0.05f, 0.05f, 0.06f, 1.00f);
  colours[ImGuiCol_ChildBg] = ImVec4(0.07f, 0.07f, 0.09f, 1.00f);
  colours[ImGuiCol_PopupBg] = ImVec4(0.07f, 0.07f, 0.09f, 1.00f);
  colours[ImGuiCol_Border] = ImVec4(0.80f, 0.80f, 0.83f, 0.88f);
  colours[ImGuiCol_FrameBg] = ImVec4(0.10f, 0.09f, 0.12f, 1.00f);
  colours[ImGuiCol_FrameBgHovered] = ImVec4(0.24f, 0.23f, 0.29f, 1.00f);
  colours[ImGuiCol_FrameBgActive] = ImVec4(0.56f, 0.56f, 0.58f, 1.00f);
  colours[ImGuiCol_TitleBg] = ImVec4(0.10f, 0.09f, 0.12f, 1.00f);
  colours[ImGuiCol_TitleBgActive] = ImVec4(0.07f, 0.07f, 0.09f, 1.00f);
  colours[ImGuiCol_PlotLines] = ImVec4(0.40f, 0.39f, 0.38f, 0.63f);
  colours[ImGuiCol_PlotLinesHovered] = ImVec4(0.25f, 1.00f, 0.00f, 1.00f);
  colours[ImGuiCol_Button] = ImVec4(0.10f, 0.09f, 0.12f, 1.00f);
  colours[ImGuiCol_ButtonHovered] = ImVec4(0.24f, 0.23f, 0.29f, 1.00f);
  colours[ImGuiCol_ButtonActive] = ImVec4(0.56f, 0.56f, 0.58f, 1.00f);
}

void Profiler::DrawWindows() {
  // Figures of this frame.
  int video[4] = {};
  const bool hasVideo =
      Platform::QueryFreeVideoMemoryKiB(video) == Platform::kFreeVideoMemoryQueryNVX;
  GLint totalVideoKiB = 0;
  if (hasVideo) glGetIntegerv(kTotalVideoMemoryNVX, &totalVideoKiB);
  const Platform::SystemMemoryStatus memory = Platform::GetSystemMemoryStatus();
  // Shifting by 20 turns bytes into MiB: 17179869184 bytes become 16384.
  const int totalMiB = int(memory.totalPhysical >> 20);
  const int freeMiB = int(memory.availablePhysical >> 20);
  const int processMiB = int(PrivateBytes() >> 20);
  const int reservedMiB = int(GetReservedMemory() / kMiB);
  const int cacheMiB = int(GetCacheSize() / kMiB);

  ImGui::Begin("Stats");
  ImGui::Text("Drawcall count: %d", RenderStatistics::GetLastDrawCalls());
  ImGui::Text("Triangles: %d", RenderStatistics::GetLastTriangles());
  ImGui::Text("FPS: %f", RenderStatistics::GetFrameRate());
  if (hasVideo)
    ImGui::Text("VRAM Free, MB: %d / %d", video[0] / 1024, totalVideoKiB / 1024);
  else
    ImGui::Text("VRAM Free, MB: n/a");
  ImGui::Text("RAM Physical Free, MB: %d / %d", freeMiB, totalMiB);
  ImGui::Text("RAM used by current process , MB: %d", processMiB);
  ImGui::Text("RAM reserved, MB: %d", reservedMiB);
  ImGui::Text("Cache size reserved, MB: %d", cacheMiB);
  ImGui::End();

  ImGui::Begin("Graphs");
  ProfilerGraphs& graphs = Graphs();
  // The order must follow ProfilerGraphs::Figure, where the cache comes before the reserved
  // memory, the reverse of the Stats text above.
  const float figures[6] = {RenderStatistics::GetFrameRate(),
                            hasVideo ? float(video[0]) / 1024.0f : 0.0f,
                            float(freeMiB),
                            float(processMiB),
                            float(cacheMiB),
                            float(reservedMiB)};
  graphs.Sample(ImGui::GetTime(), figures);
  const int at = graphs.GetWriteIndex();
  // Passing the write index as the offset makes ImGui start at the oldest sample, so time runs
  // from left to right.
  const auto plot = [&](const char* label, ProfilerGraphs::Figure figure, float maximum,
                        float height) {
    ImGui::PlotLines(label, graphs.GetValues(figure), ProfilerGraphs::kLength, at, "", 0.0f,
                     maximum, ImVec2(0.0f, height));
  };
  plot("FPS", ProfilerGraphs::FrameRate, 90.0f, 80.0f);
  plot("Free VRAM", ProfilerGraphs::FreeVideoMemory, float(totalVideoKiB / 1024), 80.0f);
  plot("Free Physical RAM", ProfilerGraphs::FreePhysicalMemory, float(totalMiB), 120.0f);
  plot("Used by current process RAM", ProfilerGraphs::ProcessMemory, float(totalMiB), 150.0f);
  plot("Reserved RAM", ProfilerGraphs::Reserved, float(totalMiB), 150.0f);
  plot("Cache", ProfilerGraphs::CacheSize, float(totalMiB), 150.0f);
  ImGui::End();

  // A local copy, so the SetThreadState call below does not alter the map being searched.
  const std::map<uint32_t, uint8_t> states = GetThreadStates();
  for (const auto& [name, workers] : GetThreadPools()) {
    const std::string title = "Threadpool " + name + " ";
    ImGui::Begin(title.c_str());
    const std::vector<int> rows = ProfilerPoolRows(int(workers.size()));
    size_t index = 0;
    for (int count : rows) {
      for (int i = 0; i < count; ++i, ++index) {
        const uint32_t id = workers[index];
        auto found = states.find(id);
        uint8_t state = Waiting;
        // A worker without a state is entered as Waiting and already drawn that way in this frame.
        if (found == states.end())
          SetThreadState(id, Waiting);
        else
          state = found->second;
        const ImVec4 colour = StateColour(state);
        // The buttons serve as coloured tiles, so hovering and pressing use the same colour. The
        // three pushes are matched by PopStyleColor(3).
        ImGui::PushStyleColor(ImGuiCol_Button, colour);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
        // ImGui derives a button's identity from its label, and workers in the same state share
        // one; the index keeps them apart.
        ImGui::PushID(int(index));
        ImGui::Button(StateName(state), ImVec2(60.0f, 60.0f));
        ImGui::PopID();
        ImGui::PopStyleColor(3);
        // Skipped after the last button, so that the next row starts on a new line.
        if (i + 1 < count) ImGui::SameLine();
      }
    }
    ImGui::End();
  }

  ProfilerLog::GetInstance().Draw();

  // The ImGui calls above only record what to draw, so clearing here still comes before the
  // picture, which RunWindow renders afterwards.
  glViewport(0, 0, m_framebufferWidth, m_framebufferHeight);
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// --- ProfilerLog's window members

namespace {

// Static because the filter object holds the typed text, which has to last from frame to frame.
ImGuiTextFilter& LogFilter() {
  static ImGuiTextFilter filter;
  return filter;
}

}  // namespace

std::vector<std::string> ProfilerLog::GetVisibleLines(const std::string& filterText) const {
  // A filter of its own, so the text typed in the window is neither read nor changed. Empty text
  // lets every line pass.
  ImGuiTextFilter filter(filterText.c_str());
  std::vector<std::string> lines;
  Lock lock(*this);
  size_t start = 0;
  // Each offset lies just past a line break. For "ab\ncd" the only offset is 3: the loop yields
  // "ab" from 0 to 2, and the unfinished "cd" is left to the check below.
  for (size_t end : m_lineOffsets) {
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + end - 1;  // without the line break
    if (filter.PassFilter(first, last)) lines.emplace_back(first, last);
    start = end;
  }
  if (start < m_text.size() &&
      filter.PassFilter(m_text.data() + start, m_text.data() + m_text.size()))
    lines.emplace_back(m_text.substr(start));
  return lines;
}

void ProfilerLog::Draw() {
  // Applies only while the layout file has no entry for this window; the default layout has none.
  ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Logs");
  if (ImGui::Button("Clear")) Clear();
  ImGui::SameLine();
  // Only remembered here, because the copying has to wrap the text drawn further down.
  const bool copy = ImGui::Button("Copy");
  ImGui::SameLine();
  ImGuiTextFilter& filter = LogFilter();
  filter.Draw("Filter", -100.0f);
  ImGui::Separator();
  ImGui::BeginChild("scrolling", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  // From here to LogFinish ImGui also gathers the drawn text for the clipboard, so an active
  // filter limits what is copied.
  if (copy) ImGui::LogToClipboard();
  {
    // Held while ImGui reads straight from m_text, since an append could move the buffer.
    Lock lock(*this);
    if (!filter.IsActive()) {
      ImGui::TextUnformatted(m_text.data(), m_text.data() + m_text.size());
    } else {
      size_t start = 0;
      for (size_t end : m_lineOffsets) {
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + end - 1;
        if (filter.PassFilter(first, last)) ImGui::TextUnformatted(first, last);
        start = end;
      }
    }
  }
  if (copy) ImGui::LogFinish();
  // Must follow the text, because it scrolls to the current cursor position, and precede EndChild,
  // because it acts on the current window.
  if (TakeScrollToBottom()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}
