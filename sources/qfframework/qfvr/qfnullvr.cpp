#include "qfframework/qfvr/qfnullvr.h"

#include "printfunc.h"

NullVR::NullVR() {
  PrintFunc(0, "Creating NullVR");
}

NullVR::~NullVR() {
  PrintFunc(0, "Exiting NullVR");
}
