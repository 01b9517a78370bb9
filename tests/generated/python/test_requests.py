"""The request service and its connection settings: construction and fields, the queue
without workers, and requests that reach a loopback HTTP server with the service's token."""

import ctypes
import http.server
import threading
import time
import unittest

import ovpytest
import _ovpy

FIELDS = ["m_timeout", "m_doRedirect", "m_connectTimeout", "m_maxConnections", "m_userAgent",
          "m_enableCompression", "m_dumpRequest"]
SETTINGS_PROTOTYPES = ["unsigned int,unsigned int,bool,bool,int,bool,std::string",
                       "unsigned int,unsigned int,bool,bool,int,bool",
                       "unsigned int,unsigned int,bool,bool,int", "unsigned int,unsigned int,bool,bool",
                       "unsigned int,unsigned int,bool", "unsigned int,unsigned int", "unsigned int", ""]
SETTINGS_OVERLOADS = (
    "Wrong number or type of arguments for overloaded function 'new_ConnectionSettings'.\n"
    "  Possible C/C++ prototypes are:\n"
    + "".join(f"    WebUtils::ConnectionSettings::ConnectionSettings({p})\n" for p in SETTINGS_PROTOTYPES))
ADD_OVERLOADS = (
    "Wrong number or type of arguments for overloaded function 'Service_AddRequest'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    WebUtils::Service::AddRequest(WebUtils::UrlRequest,WebUtils::Service::CustomPayloadPtr)\n"
    "    WebUtils::Service::AddRequest(WebUtils::UrlRequest)\n")


def fields(settings):
    return {f: getattr(_ovpy, f"ConnectionSettings_{f}_get")(settings) for f in FIELDS}


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting")
        time.sleep(0.01)


def engine_library():
    with open("/proc/self/maps") as maps:
        for line in maps:
            if "/libOrvanta.so" in line:
                return line.split()[-1]
    raise AssertionError("libOrvanta.so is not loaded")


def aim(request, url):
    """Points a request at `url`. Scripts have no operation on requests (the engine's web
    clients fill them), so the test calls the request's own setter in the engine library,
    with a libstdc++ string laid out by hand: address, length, capacity."""
    library = ctypes.CDLL(engine_library())
    set_url = library["_ZN8WebUtils10UrlRequest6SetUrlERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"]
    set_url.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    set_url.restype = None
    text = ctypes.create_string_buffer(url.encode())
    string = (ctypes.c_size_t * 4)(ctypes.addressof(text), len(url), len(url), 0)
    set_url(int(request), ctypes.addressof(string))


class Server:
    """A loopback HTTP server on its own thread that records each request's headers."""

    def __init__(self):
        seen = self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(dict(self.headers))
                body = b"ok"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class ConnectionSettingsTest(ovpytest.Case):
    def test_arguments_fill_the_fields_in_the_constructors_order(self):
        default = {"m_timeout": 20, "m_doRedirect": True, "m_connectTimeout": 5,
                   "m_maxConnections": 1, "m_userAgent": "Orvanta", "m_enableCompression": True,
                   "m_dumpRequest": True}
        cases = [
            ((), {}),
            ((10,), {"m_connectTimeout": 10}),
            ((10, 60, False), {"m_connectTimeout": 10, "m_timeout": 60, "m_dumpRequest": False}),
            ((5, 20, True, True, -1), {"m_maxConnections": 4294967295}),
            ((1, 2, False, False, 3, False, "agent"),
             {"m_connectTimeout": 1, "m_timeout": 2, "m_dumpRequest": False,
              "m_enableCompression": False, "m_maxConnections": 3, "m_doRedirect": False,
              "m_userAgent": "agent"}),
        ]
        for arguments, changed in cases:
            with self.subTest(arguments=arguments):
                settings = _ovpy.new_ConnectionSettings(*arguments)
                self.assertEqual(fields(settings), {**default, **changed})
                _ovpy.delete_ConnectionSettings(settings)

    def test_constructor_refusals(self):
        for arguments in [(-1,), (5, 20, 1), (2**32,), (5, 20, True, True, 2**31), (1.0,)]:
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, SETTINGS_OVERLOADS, _ovpy.new_ConnectionSettings,
                                      *arguments)
        self.assertRaisesText(
            TypeError, "new_ConnectionSettings expected at most 7 arguments, got 8\n"
            "Additional information:\n" + SETTINGS_OVERLOADS, _ovpy.new_ConnectionSettings,
            5, 20, True, True, 1, True, "x", 0)
        self.assertRaisesText(TypeError,
                              "in method 'new_ConnectionSettings', argument 7 of type 'std::string'",
                              _ovpy.new_ConnectionSettings, 5, 20, True, True, 1, True, None)

    def test_setters_check_their_values_and_keep_the_field(self):
        settings = _ovpy.new_ConnectionSettings()
        self.addCleanup(_ovpy.delete_ConnectionSettings, settings)
        cases = [
            ("m_timeout", -1, OverflowError, "unsigned int"),
            ("m_timeout", 2**32, OverflowError, "unsigned int"),
            ("m_connectTimeout", "5", TypeError, "unsigned int"),
            ("m_doRedirect", 1, TypeError, "bool"),
            ("m_dumpRequest", None, TypeError, "bool"),
        ]
        for field, value, error, declared in cases:
            with self.subTest(field=field, value=value):
                self.assertRaisesText(
                    error, f"in method 'ConnectionSettings_{field}_set', argument 2 of type '{declared}'",
                    getattr(_ovpy, f"ConnectionSettings_{field}_set"), settings, value)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'ConnectionSettings_m_userAgent_set', "
            "argument 2 of type 'std::string const &'", _ovpy.ConnectionSettings_m_userAgent_set,
            settings, None)
        self.assertEqual(fields(settings)["m_timeout"], 20)
        self.assertEqual(fields(settings)["m_userAgent"], "Orvanta")
        for field, value in [("m_timeout", 4294967295), ("m_doRedirect", False),
                             ("m_userAgent", "é agent")]:
            getattr(_ovpy, f"ConnectionSettings_{field}_set")(settings, value)
            self.assertEqual(fields(settings)[field], value)
        # Without an object the value is still checked, and nothing is stored.
        self.assertIsNone(_ovpy.ConnectionSettings_m_timeout_set(None, 3))
        self.assertRaises(OverflowError, _ovpy.ConnectionSettings_m_timeout_set, None, -1)


class ServiceTest(ovpytest.Case):
    def test_calling_conventions(self):
        # No arguments, the object alone, or a tuple.
        none = ["Service_GetInstance", "new_Service"]
        alone = ["delete_Service", "Service_NewRequest", "Service_CancelAll", "Service_Finished",
                 "Service_swigregister", "ConnectionSettings_m_timeout_get",
                 "ConnectionSettings_m_userAgent_get"]
        for name in none:
            with self.subTest(name=name):
                self.assertRaisesText(TypeError, f"_ovpy.{name}() takes no arguments (2 given)",
                                      getattr(_ovpy, name), 1, 2)
        for name in alone:
            with self.subTest(name=name):
                self.assertRaisesText(TypeError, f"_ovpy.{name}() takes exactly one argument "
                                      "(2 given)", getattr(_ovpy, name), 1, 2)
        self.assertRaisesText(TypeError, "Service_Init expected 3 arguments, got 1",
                              _ovpy.Service_Init, None)

    def test_a_service_without_workers_keeps_its_queue(self):
        service = _ovpy.new_Service()
        self.addCleanup(_ovpy.delete_Service, service)
        self.assertIs(_ovpy.Service_Finished(service), True)
        request = _ovpy.Service_NewRequest(service)
        response = _ovpy.Service_AddRequest(service, request)
        self.assertIn("std::shared_ptr< WebUtils::UrlResponse >", repr(response))
        time.sleep(0.05)
        self.assertIs(_ovpy.Service_Finished(service), False)
        # Not queued, not running: nothing happens.
        self.assertIsNone(_ovpy.Service_Cancel(service, _ovpy.Service_NewRequest(service)))
        self.assertIs(_ovpy.Service_Finished(service), False)
        self.assertIsNone(_ovpy.Service_Cancel(service, request))
        self.assertIs(_ovpy.Service_Finished(service), True)
        _ovpy.Service_AddRequest(service, request)
        _ovpy.Service_AddRequest(service, _ovpy.Service_NewRequest(service))
        self.assertIsNone(_ovpy.Service_CancelAll(service))
        self.assertIs(_ovpy.Service_Finished(service), True)

    def test_requests_and_payloads_are_checked(self):
        service = _ovpy.new_Service()
        self.addCleanup(_ovpy.delete_Service, service)
        request = _ovpy.Service_NewRequest(service)
        for arguments in [(service, request, None), (service, None), (service,), (service, 1),
                          (service, service), ()]:
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, ADD_OVERLOADS, _ovpy.Service_AddRequest, *arguments)
        self.assertRaisesText(
            TypeError, "Service_AddRequest expected at most 3 arguments, got 4\n"
            "Additional information:\n" + ADD_OVERLOADS, _ovpy.Service_AddRequest, service,
            request, None, None)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'Service_Cancel', argument 2 of type "
            "'WebUtils::UrlRequest &'", _ovpy.Service_Cancel, service, None)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'Service_OnRequestFinished', argument 2 "
            "of type 'WebUtils::Service::ResponceRequestBond const &'",
            _ovpy.Service_OnRequestFinished, service, None)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'Service_SetToken', argument 2 of type "
            "'std::string const &'", _ovpy.Service_SetToken, service, None)
        self.assertRaisesText(
            ValueError, "invalid null reference in method 'Service_Init', argument 3 of type "
            "'WebUtils::ConnectionSettings const &'", _ovpy.Service_Init, service, 1, None)
        self.assertRaisesText(TypeError, "in method 'Service_Finished', argument 1 of type "
                              "'WebUtils::Service *'", _ovpy.Service_Finished, None)

    def test_the_process_wide_service_is_never_freed_by_python(self):
        shared = _ovpy.Service_GetInstance()
        self.assertFalse(shared.own())
        self.assertEqual(int(_ovpy.Service_GetInstance()), int(shared))
        _ovpy.delete_Service(shared)
        # Even a proxy made to own it leaves it alone.
        claimed = _ovpy.Service_GetInstance()
        claimed.acquire()
        _ovpy.delete_Service(claimed)
        again = _ovpy.Service_GetInstance()
        self.assertEqual(int(again), int(shared))
        self.assertIs(_ovpy.Service_Finished(again), True)

    def test_requests_carry_the_token_and_the_settings_of_their_start(self):
        server = Server()
        self.addCleanup(server.close)
        service = _ovpy.new_Service()
        self.addCleanup(_ovpy.delete_Service, service)
        before = _ovpy.Service_NewRequest(service)
        _ovpy.Service_SetToken(service, "t1")
        after = _ovpy.Service_NewRequest(service)
        settings = _ovpy.new_ConnectionSettings()
        self.addCleanup(_ovpy.delete_ConnectionSettings, settings)
        _ovpy.ConnectionSettings_m_userAgent_set(settings, "ovpy-test")
        _ovpy.Service_Init(service, 1, settings)
        # The service took a copy at Init, and a second Init leaves the running service alone.
        _ovpy.ConnectionSettings_m_userAgent_set(settings, "changed")
        self.assertIsNone(_ovpy.Service_Init(service, 2, settings))
        responses = []
        for request in (before, after):
            aim(request, server.url)
            responses.append(_ovpy.Service_AddRequest(service, request))
        wait_for(lambda: len(server.seen) == 2 and _ovpy.Service_Finished(service))
        self.assertEqual([h.get("token-authorization") for h in server.seen], ["", "t1"])
        self.assertEqual({h.get("User-Agent") for h in server.seen}, {"ovpy-test"})


if __name__ == "__main__":
    unittest.main()
