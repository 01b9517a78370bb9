/* `UsageReporter`: the counts and times of this run, saved to the usage log, and the
 * record of one run. The session's maps are answered in place and set by copying.
 */

%{
#include "usagereporter/usagereporter.h"
%}

OV_NESTED_NAME(UsageReporter, Session)

class UsageReporter {
 public:
  struct Session {
    Session();
    int32_t buildNumber;
    float runTime;
    std::string startTimeStamp;
  };

  UsageReporter(std::string const &buildString);
  ~UsageReporter();
  void Update(float dt);
  void LogEvent(std::string const &name);
  void UpdateLogTime(std::string const &name, float seconds);
};

%extend UsageReporter::Session {
  OV_PLACED_FIELD(%arg(std::map< std::string,float >), logTimes)
  OV_PLACED_FIELD(%arg(std::map< std::string,int >), events)
}
