/*
 * Installs one appender on the toolkit's root logger that hands each event either to the calling
 * thread's capture or to PrintFunc. The two sides meet in a thread-local pointer, set and cleared
 * by the capture's lifetime, so no lock is needed around the messages.
 */
#include "foundation/voxels/readers/dicomtoolkitlog.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <mutex>

#include "printfunc.h"

namespace {

namespace log4cplus = dcmtk::log4cplus;

// The capture of the calling thread, if any.
thread_local DicomToolkitCapture* t_capture = nullptr;

}  // namespace

class DicomToolkitLogAppender : public log4cplus::Appender {
 public:
  // The base destructor could no longer reach this class's close(), so the shutdown has to run
  // from here.
  ~DicomToolkitLogAppender() override { destructorImpl(); }
  void close() override { closed = true; }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    const log4cplus::LogLevel level = event.getLogLevel();
    // Information lines skip the capture and still reach the engine's log.
    if (t_capture && level >= log4cplus::WARN_LOG_LEVEL) {
      t_capture->m_messages.emplace_back(event.getMessage().c_str());
      return;
    }
    const int engineLevel = level >= log4cplus::ERROR_LOG_LEVEL  ? 2
                            : level >= log4cplus::WARN_LOG_LEVEL ? 1
                                                                 : 0;
    PrintFunc(engineLevel, "%s", event.getMessage().c_str());
  }
};

void RouteDicomToolkitLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(log4cplus::SharedAppenderPtr(new DicomToolkitLogAppender()));
    // Loggers without a level of their own inherit this one; the named ones below override it.
    root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
    for (const char* name : {"dcmtk.dcmnet", "dcmtk.apps.movescu", "dcmtk.apps.movescu.progress"})
      OFLog::getLogger(name).setLogLevel(log4cplus::INFO_LOG_LEVEL);
  });
}

DicomToolkitCapture::DicomToolkitCapture() {
  RouteDicomToolkitLog();
  t_capture = this;
}

DicomToolkitCapture::~DicomToolkitCapture() {
  if (t_capture == this) t_capture = nullptr;
}
