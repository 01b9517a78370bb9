# Loopback peers of the cloud tests that check every request's Signature Version 4 with
# botocore's signer (Debian's python3-botocore).
#   machines KEY SECRET: the machine (EC2 Query API) and command (SSM JSON API) services,
#     answering with their documented XML and JSON;
#   storage KEY SECRET UPSTREAM: a gate in front of s3rver (on port UPSTREAM), which stores
#     and lists but does not check Signature Version 4: requests whose signature, or whose
#     body's hash, does not match are refused as the storage service refuses them.
# Prints its port, then one line per request: "ok <action> <details>" or "refused <why>".
import datetime, hashlib, http.client, http.server, json, sys, types, urllib.parse
import botocore.auth
from botocore.auth import SigV4Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

MODE, KEY, SECRET = sys.argv[1], sys.argv[2], sys.argv[3]
# instance -> (UserID tag, state); one reservation per instance, one per listing page.
machines = {"i-1": ("c", "stopped"), "i-2": ("c", "running"), "i-3": ("other", "running")}
commands = {}
EC2 = "http://ec2.amazonaws.com/doc/2016-11-15/"

def report(line):
    print(line, flush=True)

def verify(handler, body):
    auth = handler.headers.get("Authorization", "")
    try:
        scope = auth.split("Credential=")[1].split(",")[0]
        key, day, region, service, _ = scope.split("/")
        signed = auth.split("SignedHeaders=")[1].split(",")[0].split(";")
    except (IndexError, ValueError):
        return None, "no signature"
    if key != KEY:
        return None, "unknown key"
    stamp = handler.headers.get("X-Amz-Date", "")
    when = datetime.datetime.strptime(stamp, "%Y%m%dT%H%M%SZ")
    class Fixed(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return when
    botocore.auth.datetime = types.SimpleNamespace(datetime=Fixed)
    headers = {name: handler.headers[name] for name in signed
               if name not in ("x-amz-date", "x-amz-security-token")}
    request = AWSRequest(method=handler.command, url="http://" + handler.headers["Host"] + handler.path,
                         data=body, headers=headers)
    token = handler.headers.get("X-Amz-Security-Token")
    signer = S3SigV4Auth if service == "s3" else SigV4Auth
    signer(Credentials(KEY, SECRET, token), service, region).add_auth(request)
    if request.headers["Authorization"] != auth:
        return None, "signature does not match"
    return service, ""

def instance_xml(i):
    tag, state = machines[i]
    code = {"pending": 0, "running": 16, "stopping": 64, "stopped": 80}[state]
    return ("<item><instanceId>%s</instanceId><imageId>ami-1</imageId><instanceState><code>%d</code>"
            "<name>%s</name></instanceState><instanceType>t3.micro</instanceType>"
            "<tagSet><item><key>UserID</key><value>%s</value></item></tagSet></item>" % (i, code, state, tag))

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, kind, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def ec2_error(self, status, code, message):
        self.answer(status, "text/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Errors><Error><Code>%s"
                    "</Code><Message>%s</Message></Error></Errors><RequestID>r-0</RequestID></Response>" % (code, message))

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        service, why = verify(self, body)
        target = self.headers.get("X-Amz-Target", "")
        if not service:
            report("refused " + why)
            if target:
                self.answer(400, "application/x-amz-json-1.1", json.dumps(
                    {"__type": "com.amazon.coral.service#InvalidSignatureException", "message": "The request "
                     "signature we calculated does not match the signature you provided."}))
            else:
                self.ec2_error(401, "AuthFailure", "AWS was not able to validate the provided access credentials")
            return
        if service == "ssm":
            return self.ssm(target, json.loads(body))
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items()}
        action = form.get("Action")
        if action == "DescribeInstances":
            wanted = [v for k, v in sorted(form.items()) if k.startswith("Filter.1.Value.")]
            mine = [i for i in sorted(machines) if form.get("Filter.1.Name") == "tag:UserID" and machines[i][0] in wanted]
            start = int(form.get("NextToken", "0"))
            page = mine[start:start + 1]
            token = "<nextToken>%d</nextToken>" % (start + 1) if start + 1 < len(mine) else ""
            report("ok DescribeInstances %s page %d" % (",".join(wanted), start))
            self.answer(200, "text/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DescribeInstancesResponse "
                        "xmlns=\"%s\"><requestId>r-1</requestId><reservationSet>%s</reservationSet>%s"
                        "</DescribeInstancesResponse>" % (EC2, "".join(
                            "<item><reservationId>r-%s</reservationId><ownerId>1</ownerId><groupSet/>"
                            "<instancesSet>%s</instancesSet></item>" % (i, instance_xml(i)) for i in page), token))
        elif action in ("StartInstances", "StopInstances"):
            ids = [v for k, v in sorted(form.items()) if k.startswith("InstanceId.")]
            for i in ids:
                if i not in machines:
                    report("ok %s unknown %s" % (action, i))
                    return self.ec2_error(400, "InvalidInstanceID.NotFound", "The instance ID '%s' does not exist" % i)
            items = ""
            for i in ids:
                before = machines[i][1]
                machines[i] = (machines[i][0], "running" if action == "StartInstances" else "stopped")
                items += ("<item><instanceId>%s</instanceId><currentState><code>0</code><name>%s</name></currentState>"
                          "<previousState><code>80</code><name>%s</name></previousState></item>"
                          % (i, "pending" if action == "StartInstances" else "stopping", before))
            report("ok %s %s" % (action, ",".join(ids)))
            self.answer(200, "text/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><%sResponse xmlns=\"%s\">"
                        "<requestId>r-2</requestId><instancesSet>%s</instancesSet></%sResponse>" % (action, EC2, items, action))
        else:
            self.ec2_error(400, "InvalidAction", "The action %s is not valid for this web service." % action)

    def ssm(self, target, request):
        if target == "AmazonSSM.SendCommand":
            cid = "c-%d" % (len(commands) + 1)
            commands[cid] = {"request": request, "reads": 0}
            report("ok SendCommand %s" % json.dumps(request, sort_keys=True))
            self.answer(200, "application/x-amz-json-1.1", json.dumps({"Command": {
                "CommandId": cid, "DocumentName": request["DocumentName"], "InstanceIds": request["InstanceIds"],
                "Parameters": request.get("Parameters", {}), "Status": "Pending", "StatusDetails": "Pending"}}))
        elif target == "AmazonSSM.GetCommandInvocation":
            command = commands.get(request.get("CommandId"))
            if not command or request.get("InstanceId") not in command["request"]["InstanceIds"]:
                report("ok GetCommandInvocation unknown")
                return self.answer(400, "application/x-amz-json-1.1", json.dumps(
                    {"__type": "com.amazonaws.ssm#InvocationDoesNotExist", "message": "no such invocation"}))
            command["reads"] += 1
            status = "InProgress" if command["reads"] == 1 else "Success"
            report("ok GetCommandInvocation %s %s" % (request["CommandId"], status))
            self.answer(200, "application/x-amz-json-1.1", json.dumps({
                "CommandId": request["CommandId"], "InstanceId": request["InstanceId"], "Status": status,
                "StatusDetails": status, "StandardOutputContent": "done" if status == "Success" else ""}))
        else:
            self.answer(400, "application/x-amz-json-1.1", json.dumps(
                {"__type": "com.amazon.coral.service#UnknownOperationException", "message": target}))

class StorageGate(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def refuse(self, why):
        report("refused " + why)
        data = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>SignatureDoesNotMatch</Code><Message>The "
                "request signature we calculated does not match the signature you provided. Check your key and "
                "signing method.</Message></Error>").encode()
        self.send_response(403)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def relay(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        service, why = verify(self, body)
        if not service:
            return self.refuse(why)
        if hashlib.sha256(body).hexdigest() != self.headers.get("x-amz-content-sha256"):
            return self.refuse("the body is not the one signed")
        report("ok %s %s %d" % (self.command, self.path, len(body)))
        upstream = http.client.HTTPConnection("127.0.0.1", int(sys.argv[4]))
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "expect")}
        upstream.request(self.command, self.path, body=body, headers=headers)
        reply = upstream.getresponse()
        data = reply.read()
        self.send_response(reply.status)
        for k, v in reply.getheaders():
            if k.lower() not in ("transfer-encoding", "connection", "content-length", "date", "server"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        upstream.close()

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = relay

class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, address):
        report("dropped " + str(sys.exc_info()[1]))  # a client that went away (a cancel)

server = Server(("127.0.0.1", 0), StorageGate if MODE == "storage" else Handler)
report(str(server.server_address[1]))
server.serve_forever()
