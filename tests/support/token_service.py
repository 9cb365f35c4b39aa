#!/usr/bin/env python3
"""A small OAuth2 provider for the tests, on 127.0.0.1 only.

Grants: authorization code with PKCE (S256), device code (RFC 8628) and
refresh (refresh tokens rotate on every use). Dovecot's oauth2 passdb asks
the introspection endpoint whether an access token is live. The test plays
the user and the provider's administrator through the /user and /admin
endpoints.

  token_service.py [--lifetime SECONDS]   prints "port N" once it listens

  GET  /authorize?...&login_hint=USER   the user signs in: 302 to redirect_uri
  POST /device                          client_id, scope
  POST /user/activate                   user_code, username: the user approves
  POST /token                           the three grants
  POST /introspect                      token (Dovecot, introspection_mode=post)
  POST /admin/expire                    every access token expires now
  POST /admin/revoke                    every refresh token is revoked
  GET  /admin/stats                     grants counted, and the client_secret of the last code grant, as JSON
  GET  /admin/issued                    every token handed out
"""
import base64
import hashlib
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME = 3600
lock = threading.Lock()
codes = {}      # authorization code -> (username, challenge, redirect_uri, client_id)
devices = {}    # device code -> {"user_code", "username", "expires"}
access = {}     # access token -> (username, expires)
refresh = {}    # refresh token -> username
issued = []     # every token handed out, for the tests' search of the station's files
stats = {"authorization_code": 0, "device_code": 0, "refresh_token": 0, "refused_refresh": 0, "introspect": 0}


def issue(username):
    token = "at-" + secrets.token_urlsafe(24)
    again = "rt-" + secrets.token_urlsafe(24)
    access[token] = (username, time.time() + LIFETIME)
    refresh[again] = username
    issued.extend([token, again])
    return {"access_token": token, "token_type": "Bearer", "expires_in": LIFETIME, "refresh_token": again,
            "scope": "mail"}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(length).decode()).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path == "/authorize":
            if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
                    or not query.get("code_challenge") or not query.get("redirect_uri", "").startswith("http://127.0.0.1:"):
                return self.answer(400, {"error": "invalid_request"})
            code = "code-" + secrets.token_urlsafe(16)
            with lock:
                codes[code] = (query.get("login_hint", "alice"), query["code_challenge"], query["redirect_uri"],
                               query.get("client_id"))
            target = query["redirect_uri"] + "?" + urllib.parse.urlencode({"code": code, "state": query.get("state", "")})
            return self.answer(302, {}, [("Location", target)])
        if url.path == "/admin/stats":
            with lock:
                return self.answer(200, stats)
        if url.path == "/admin/issued":
            with lock:
                return self.answer(200, {"tokens": issued})
        self.answer(404, {"error": "not_found"})

    def do_POST(self):
        form = self.form()
        path = urllib.parse.urlsplit(self.path).path
        with lock:
            if path == "/device":
                device = "dc-" + secrets.token_urlsafe(16)
                user_code = secrets.token_hex(4).upper()
                devices[device] = {"user_code": user_code, "username": None, "expires": time.time() + 600}
                port = self.server.server_address[1]
                return self.answer(200, {"device_code": device, "user_code": user_code,
                                         "verification_uri": "http://127.0.0.1:%d/user/activate" % port,
                                         "interval": 1, "expires_in": 600})
            if path == "/user/activate":
                for entry in devices.values():
                    if entry["user_code"] == form.get("user_code"):
                        entry["username"] = form.get("username", "alice")
                        return self.answer(200, {"ok": True})
                return self.answer(404, {"error": "unknown user_code"})
            if path == "/token":
                return self.token(form)
            if path == "/introspect":
                stats["introspect"] += 1
                entry = access.get(form.get("token", ""))
                if entry and entry[1] > time.time():
                    return self.answer(200, {"active": "true", "username": entry[0]})
                return self.answer(200, {"active": "false"})
            if path == "/admin/expire":
                for token, (user, _) in list(access.items()):
                    access[token] = (user, 0)
                return self.answer(200, {"ok": True})
            if path == "/admin/revoke":
                refresh.clear()
                return self.answer(200, {"ok": True})
        self.answer(404, {"error": "not_found"})

    def token(self, form):
        grant = form.get("grant_type")
        if grant == "authorization_code":
            entry = codes.pop(form.get("code", ""), None)
            verifier = form.get("code_verifier", "")
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            if not entry or entry[1] != challenge or entry[2] != form.get("redirect_uri"):
                return self.answer(400, {"error": "invalid_grant", "error_description": "code or verifier wrong"})
            stats["authorization_code"] += 1
            # What a confidential client sent: the window test looks for the secret it typed.
            stats["client_secret"] = form.get("client_secret", "")
            return self.answer(200, issue(entry[0]))
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            entry = devices.get(form.get("device_code", ""))
            if not entry:
                return self.answer(400, {"error": "invalid_grant"})
            if entry["username"] is None:
                return self.answer(400, {"error": "authorization_pending"})
            del devices[form["device_code"]]
            stats["device_code"] += 1
            return self.answer(200, issue(entry["username"]))
        if grant == "refresh_token":
            username = refresh.pop(form.get("refresh_token", ""), None)
            if username is None:
                stats["refused_refresh"] += 1
                return self.answer(400, {"error": "invalid_grant", "error_description": "the refresh token was revoked"})
            stats["refresh_token"] += 1
            return self.answer(200, issue(username))
        return self.answer(400, {"error": "unsupported_grant_type"})


def main():
    global LIFETIME
    if "--lifetime" in sys.argv:
        LIFETIME = int(sys.argv[sys.argv.index("--lifetime") + 1])
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
