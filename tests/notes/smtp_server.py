#!/usr/bin/python3
"""A loopback SMTP server for the mail tests, on Debian's aiosmtpd.

Modes: plain (no TLS at all), starttls (STARTTLS offered, required before AUTH), implicit (TLS from the first
byte). Every message received is written to OUT/mail-N.eml, and
read back by the standard library's email parser into OUT/mail-N.json; every AUTH attempt is written to OUT/auth-N.txt
(login and password), so a test can tell whether a password ever reached the server. Prints "READY <port>".
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import itertools
import pathlib
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["plain", "starttls", "implicit"], required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--out", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    a = p.parse_args()
    out = pathlib.Path(a.out)
    counter = itertools.count(1)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            n = next(counter)
            (out / f"mail-{n}.eml").write_bytes(envelope.original_content or envelope.content)
            message = email.message_from_bytes(envelope.original_content or envelope.content,
                                               policy=email.policy.default)
            summary = {
                "subject": str(message["Subject"]),
                "from": str(message["From"]),
                "to": str(message["To"]),
                "rcpt": envelope.rcpt_tos,
                "body": message.get_body(("plain",)).get_content(),
                "attachments": [
                    {"name": part.get_filename(),
                     "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                    for part in message.iter_attachments()
                ],
            }
            (out / f"mail-{n}.json").write_text(json.dumps(summary))
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        n = next(counter)
        login = password = b""
        if isinstance(auth_data, LoginPassword):
            login, password = auth_data.login, auth_data.password
        (out / f"auth-{n}.txt").write_bytes(login + b"\n" + password)
        return AuthResult(success=(login == a.user.encode() and password == a.password.encode()))

    context = None
    if a.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)

    def factory():
        return SMTP(
            Handler(),
            hostname="mail.test",
            tls_context=context if a.mode == "starttls" else None,
            require_starttls=a.mode == "starttls",
            authenticator=authenticator,
            auth_require_tls=False,
        )

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=context if a.mode == "implicit" else None)
    )
    print("READY", server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
