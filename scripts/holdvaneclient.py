"""What the sample scripts share: the broker, queue and exchange that holdvane uses, read as holdvane
reads them (the configuration file, then HOLDVANE_* variables of the environment)."""
import os
import urllib.parse

import pika

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONFIG = os.path.join(ROOT, "config", "holdvane.txt")


def options(path=None):
    """The options of the configuration file, overridden by the environment."""
    path = path or os.environ.get("HOLDVANE_CONFIG_FILE") or CONFIG
    values = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            cut = min((i for i in (line.find(":"), line.find("=")) if i >= 0), default=-1)
            if cut > 0:
                values[line[:cut].strip()] = line[cut + 1:].strip()
    for name in list(values) + ["rabbitmq-address", "rabbitmq-queue", "rabbitmq-exchange"]:
        variable = "HOLDVANE_" + name.upper().replace("-", "_")
        if variable in os.environ:
            values[name] = os.environ[variable]
    return values


def parameters(address):
    """pika's parameters for an amqp:// address; without a login, holdvane's default one."""
    url = urllib.parse.urlsplit(address)
    if url.scheme != "amqp":
        raise SystemExit(f"only amqp:// addresses are supported here, not {address!r}")
    user = urllib.parse.unquote(url.username) if url.username else os.environ.get("AMQP_DEFAULT_USER", "plorn")
    password = (urllib.parse.unquote(url.password) if url.password is not None
                else os.environ.get("AMQP_DEFAULT_PASSWORD", "plorn"))
    vhost = urllib.parse.unquote(url.path[1:]) if len(url.path) > 1 else "/"
    return pika.ConnectionParameters(host=url.hostname or "localhost", port=url.port or 5672,
                                     virtual_host=vhost, credentials=pika.PlainCredentials(user, password),
                                     connection_attempts=3, retry_delay=1)


def connect(values):
    return pika.BlockingConnection(parameters(values.get("rabbitmq-address", "amqp://localhost/")))
