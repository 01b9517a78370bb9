/* The request service, its connection settings and connections (`Service` to
 * `UrlConnection` in the table).
 */

%{
#include "online/urlconnection.h"
%}
// The request service's states and errors, as the service numbers them.
%constant int UrlConnection_State_ERROR = WebUtils::UrlConnection::ERROR;
%constant int UrlConnection_State_IDLE = WebUtils::UrlConnection::IDLE;
%constant int UrlConnection_State_RUNNING = WebUtils::UrlConnection::RUNNING;
%constant int UrlConnection_ErrorType_SUCCESS = WebUtils::UrlConnection::SUCCESS;
%constant int UrlConnection_ErrorType_UNSUPPORTED_PROTOCOL = WebUtils::UrlConnection::UNSUPPORTED_PROTOCOL;
%constant int UrlConnection_ErrorType_URL_MALFORMAT = WebUtils::UrlConnection::URL_MALFORMAT;
%constant int UrlConnection_ErrorType_TOO_MANY_REDIRECTS = WebUtils::UrlConnection::TOO_MANY_REDIRECTS;
%constant int UrlConnection_ErrorType_COULDNT_RESOLVE_HOST = WebUtils::UrlConnection::COULDNT_RESOLVE_HOST;
%constant int UrlConnection_ErrorType_COULDNT_CONNECT = WebUtils::UrlConnection::COULDNT_CONNECT;
%constant int UrlConnection_ErrorType_TIMEOUT = WebUtils::UrlConnection::TIMEOUT;
%constant int UrlConnection_ErrorType_SSL_CONNECT_ERROR = WebUtils::UrlConnection::SSL_CONNECT_ERROR;
%constant int UrlConnection_ErrorType_CONNECTION_CANCELLED = WebUtils::UrlConnection::CONNECTION_CANCELLED;
%constant int UrlConnection_ErrorType_VERIFICATION_FAILED = WebUtils::UrlConnection::VERIFICATION_FAILED;
