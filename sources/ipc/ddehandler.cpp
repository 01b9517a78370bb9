#include "ipc/ddehandler.h"

std::string DDEHandler::s_pendingDataSharingLink;
std::string DDEHandler::s_pendingAccessCode;
