#!/usr/bin/python3
# A test peer that speaks enough of TDS 7.x, as FreeTDS's ODBC driver uses it,
# for the project's tests and benchmarks. It is NOT a server: it answers from
# a SQLite copy of a configuration database through a small T-SQL layer that
# knows only the statement forms the program and the driver send, it records
# what every client sent (login, statements, requests, round trips) and it
# injects the faults a test asks for. It listens on 127.0.0.1 only.
#
# Run with /usr/bin/python3 (standard library only); see --help for options.
# One thread serves each client connection with its own sqlite3 connection;
# the database is switched to WAL mode, so that long reads never hold up
# another session's commit (SQLite locks the whole file where the real
# server locks rows).
#
# Record (--record): flat JSON objects (string and integer values), one per
# line, flushed as written. Events: connect, prelogin, login, batch, rpc, tm,
# attention, error, applock, txn, disconnect, close, peer_error (a fault of
# the peer itself). Every request message is one round trip and carries
# "trip" (per connection) and "req" (all connections); several RPCs in one
# message share their trip.
#
# T-SQL: SELECT/INSERT/UPDATE/DELETE/CREATE/DROP/ALTER pass to SQLite with
# variables bound and a few T-SQL spellings mapped (TOP, N'...', GETDATE(),
# ISNULL, DB_NAME(), table hints, @@TRANCOUNT and other @@ values); SET
# options; DECLARE; SET @x = ...; SELECT @x = ...; BEGIN/COMMIT/ROLLBACK
# TRAN; IF/ELSE with BEGIN...END blocks; EXEC sp_getapplock and
# sp_releaseapplock; RAISERROR; PRINT; USE; WAITFOR DELAY. Transactions count
# as the server's @@TRANCOUNT does; the first write of one takes SQLite's
# write lock (BEGIN IMMEDIATE), reads see committed data and the session's
# own writes. Application locks and the write lock wait for each other
# across sessions with deadlock detection, bounded by LOCK_TIMEOUT or
# @LockTimeout, and give way to a client's cancel.
#
# What it does not do: authentication (any login is taken unless a fault
# says otherwise; NTLM/Kerberos logins are refused), MARS, bulk load,
# savepoints, distributed transactions, loops, TRY/CATCH, table variables,
# dynamic SQL, keyset or dynamic cursor semantics (such cursors are served
# as static ones), row locks between readers and writers.

import argparse
import codecs
import collections
import datetime
import faulthandler
import json
import os
import random
import re
import select
import signal
import socket
import sqlite3
import ssl
import struct
import sys
import threading
import time
import traceback

# Packet types.
PT_BATCH = 0x01
PT_OLD_LOGIN = 0x02
PT_RPC = 0x03
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_BULK = 0x07
PT_TM = 0x0E
PT_LOGIN7 = 0x10
PT_SSPI = 0x11
PT_PRELOGIN = 0x12

# Tokens.
TK_COLMETADATA = 0x81
TK_RETURNSTATUS = 0x79
TK_ERROR = 0xAA
TK_INFO = 0xAB
TK_RETURNVALUE = 0xAC
TK_LOGINACK = 0xAD
TK_ROW = 0xD1
TK_NBCROW = 0xD2
TK_ENVCHANGE = 0xE3
TK_DONE = 0xFD
TK_DONEPROC = 0xFE
TK_DONEINPROC = 0xFF

DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# Current-command codes in DONE tokens.
CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5
CMD_SET = 0xB9
CMD_BEGIN = 0xD4
CMD_COMMIT = 0xD5
CMD_ROLLBACK = 0xD6
CMD_EXEC = 0xE0
CMD_OTHER = 0x00

ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3
ENCRYPTION_NAMES = {ENCRYPT_OFF: "off", ENCRYPT_ON: "on", ENCRYPT_NOT_SUP: "not-supported", ENCRYPT_REQ: "required"}
ENCRYPTION_CODES = {v: k for k, v in ENCRYPTION_NAMES.items()}

# SQL_Latin1_General_CP1_CI_AS.
COLLATION = b"\x09\x04\xd0\x00\x34"
SERVER_NAME = "QUORLENPEER"
PRODUCT_VERSION = (15, 0, 2000)
VERSION_TEXT = ("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tQuorlen TDS test peer on SQLite %s "
                "(Python %s) on Linux\n" % (sqlite3.sqlite_version, sys.version.split()[0]))

LOGIN_VERSIONS = {
    0x70000000: ("7.0", (7, 0)),
    0x07000000: ("7.0", (7, 0)),
    0x71000001: ("7.1", (7, 1)),
    0x07010000: ("7.1", (7, 1)),
    0x72090002: ("7.2", (7, 2)),
    0x730A0003: ("7.3", (7, 3)),
    0x730B0003: ("7.3", (7, 3)),
    0x74000004: ("7.4", (7, 4)),
}

RPC_NAMES = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
             5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
             9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
             14: "sp_prepexecrpc", 15: "sp_unprepare"}

FETCH_NAMES = {0x01: "first", 0x02: "next", 0x04: "prev", 0x08: "last", 0x10: "absolute", 0x20: "relative",
               0x80: "refresh", 0x100: "info", 0x200: "prev_noadjust", 0x400: "skip_update_concurrency"}

_pack_B = struct.Struct("<B").pack
_pack_H = struct.Struct("<H").pack
_pack_h = struct.Struct("<h").pack
_pack_i = struct.Struct("<i").pack
_pack_I = struct.Struct("<I").pack
_pack_q = struct.Struct("<q").pack
_pack_Q = struct.Struct("<Q").pack
_pack_d = struct.Struct("<d").pack
_pack_hdr = struct.Struct(">BBHHBB").pack
# The codec's own function: str.encode looks the codec up by name every call.
_utf16 = codecs.utf_16_le_encode


class ConnectionClosed(Exception):
    pass


class Attention(Exception):
    """The client asked to cancel the request being served."""


class SqlError(Exception):
    """A T-SQL error: `scope` says what it ends ("statement", "batch" or
    "transaction": the batch, after rolling the transaction back)."""

    def __init__(self, number, cls, state, message, scope="statement", proc="", line=1):
        Exception.__init__(self, message)
        self.number = number
        self.cls = cls
        self.state = state
        self.message = message
        self.scope = scope
        self.proc = proc
        self.line = line


class CompileError(SqlError):
    """An error found before any statement of the batch ran."""

    def __init__(self, number, message, cls=15):
        SqlError.__init__(self, number, cls, 1, message, "batch")


def syntax_error(near):
    return CompileError(102, "Incorrect syntax near '%s'." % near)


# ---------------------------------------------------------------------------
# Record


class Recorder:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.requests = 0

    def write(self, event, request=False):
        with self.lock:
            if request:
                self.requests += 1
                event["req"] = self.requests
            if self.file is not None:
                self.file.write(json.dumps(event, ensure_ascii=True, separators=(",", ":")) + "\n")
                self.file.flush()

    def hold(self):
        # Taken at exit, so that no line is cut short.
        self.lock.acquire()


# ---------------------------------------------------------------------------
# Application locks and the SQLite write lock, with deadlock detection


class LockManager:
    MODES = {"shared": "S", "update": "U", "exclusive": "X", "intentshared": "IS", "intentexclusive": "IX"}
    # Whether a held mode (first) lets a request of another session (second) in.
    COMPATIBLE = {
        "IS": {"IS": 1, "S": 1, "U": 1, "IX": 1, "X": 0},
        "S": {"IS": 1, "S": 1, "U": 1, "IX": 0, "X": 0},
        "U": {"IS": 1, "S": 1, "U": 0, "IX": 0, "X": 0},
        "IX": {"IS": 1, "S": 0, "U": 0, "IX": 1, "X": 0},
        "X": {"IS": 0, "S": 0, "U": 0, "IX": 0, "X": 0},
    }
    DB = ("db",)

    def __init__(self):
        self.cond = threading.Condition()
        # resource -> list of [session, owner, mode, count]
        self.applocks = {}
        self.db_holder = None
        # session -> resource key it waits for
        self.waiting = {}

    def _holders(self, key):
        if key == self.DB:
            return {self.db_holder} if self.db_holder is not None else set()
        return {h[0] for h in self.applocks.get(key[1], ())}

    def _deadlocked(self, sid, key):
        seen = set()
        frontier = [h for h in self._holders(key) if h != sid]
        while frontier:
            s = frontier.pop()
            if s == sid:
                return True
            if s in seen:
                continue
            seen.add(s)
            wanted = self.waiting.get(s)
            if wanted is not None:
                frontier.extend(self._holders(wanted))
        return False

    def _grantable(self, sid, resource, mode):
        for holder in self.applocks.get(resource, ()):
            if holder[0] != sid and not self.COMPATIBLE[holder[2]][mode]:
                return False
        return True

    def _grant(self, sid, resource, owner, mode):
        holders = self.applocks.setdefault(resource, [])
        for holder in holders:
            if holder[0] == sid and holder[1] == owner and holder[2] == mode:
                holder[3] += 1
                return
        holders.append([sid, owner, mode, 1])

    def wait_for(self, sid, key, try_take, timeout_ms, check):
        """Waits until try_take() (called with the condition held) says yes.
        Returns 0 (at once), 1 (after waiting), -1 (time-out) or -3
        (deadlock victim). `check` runs between waits and may raise."""
        with self.cond:
            if try_take():
                return 0
            if timeout_ms == 0:
                return -1
        deadline = None if timeout_ms < 0 else time.monotonic() + timeout_ms / 1000.0
        try:
            while True:
                with self.cond:
                    self.waiting[sid] = key
                    if try_take():
                        return 1
                    if self._deadlocked(sid, key):
                        return -3
                    left = 0.05 if deadline is None else min(0.05, deadline - time.monotonic())
                    if left <= 0:
                        return -1
                    self.cond.wait(left)
                    if try_take():
                        return 1
                check()
        finally:
            with self.cond:
                self.waiting.pop(sid, None)

    def get_applock(self, sid, resource, mode, owner, timeout_ms, check):
        def take():
            if self._grantable(sid, resource, mode):
                self._grant(sid, resource, owner, mode)
                return True
            return False
        return self.wait_for(sid, ("app", resource), take, timeout_ms, check)

    def release_applock(self, sid, resource, owner):
        with self.cond:
            holders = self.applocks.get(resource, [])
            for holder in holders:
                if holder[0] == sid and holder[1] == owner:
                    holder[3] -= 1
                    if holder[3] == 0:
                        holders.remove(holder)
                    if not holders:
                        self.applocks.pop(resource, None)
                    self.cond.notify_all()
                    return True
            return False

    def release_owner(self, sid, owner=None):
        with self.cond:
            for resource in list(self.applocks):
                kept = [h for h in self.applocks[resource] if not (h[0] == sid and (owner is None or h[1] == owner))]
                if kept:
                    self.applocks[resource] = kept
                else:
                    del self.applocks[resource]
            self.cond.notify_all()

    def hold_db(self, sid):
        with self.cond:
            self.db_holder = sid

    def free_db(self, sid):
        with self.cond:
            if self.db_holder == sid:
                self.db_holder = None
            self.cond.notify_all()


# ---------------------------------------------------------------------------
# Encoded results of repeated identical queries


class ResultCache:
    LIMIT = 1 << 30
    MIN_SIZE = 1 << 20

    def __init__(self):
        self.lock = threading.Lock()
        self.entries = collections.OrderedDict()
        self.size = 0

    def get(self, key):
        with self.lock:
            entry = self.entries.get(key)
            if entry is not None:
                self.entries.move_to_end(key)
            return entry

    def put(self, key, chunks, rows, size):
        if size < self.MIN_SIZE or size > self.LIMIT // 2:
            return
        with self.lock:
            if key in self.entries:
                return
            self.entries[key] = (chunks, rows, size)
            self.size += size
            while self.size > self.LIMIT and self.entries:
                _, old = self.entries.popitem(last=False)
                self.size -= old[2]


# ---------------------------------------------------------------------------
# Shared state of the peer


class FailRule:
    def __init__(self, rule_text, count):
        pattern, sep, what = rule_text.rpartition("=")
        if not sep or not pattern:
            raise ValueError("--fail wants REGEX=NUMBER, got %r" % rule_text)
        self.regex = re.compile(pattern, re.IGNORECASE | re.DOTALL)
        self.disconnect = what.strip().lower() == "disconnect"
        self.number = 0 if self.disconnect else int(what)
        self.left = count


class Peer:
    def __init__(self, options):
        self.options = options
        self.recorder = Recorder(options.record)
        self.locks = LockManager()
        self.cache = ResultCache()
        self.lock = threading.Lock()
        self.conn_counter = 0
        self.txn_counter = 0x2D00
        self.cursor_counter = 180150000
        self.fail_rules = [FailRule(rule_text, options.fail_count) for rule_text in options.fail]
        self.applock_held = re.compile(options.applock_held) if options.applock_held else None
        # Held open for the peer's life: it tells when any other connection
        # (a session or the test itself) has committed a change, and it keeps
        # the WAL file in place between sessions.
        self.keeper = sqlite3.connect(options.db, isolation_level=None, check_same_thread=False, timeout=5)
        self.keeper_lock = threading.Lock()
        self.tls_context = None
        if options.encryption != "not-supported":
            if not options.cert or not options.key:
                raise SystemExit("--encryption %s needs --cert and --key" % options.encryption)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(options.cert, options.key)
            # TDS 7.x servers speak TLS up to 1.2 inside pre-login packets.
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            self.tls_context = ctx

    def next_conn(self):
        with self.lock:
            self.conn_counter += 1
            return self.conn_counter

    def next_txn(self):
        with self.lock:
            self.txn_counter += 1
            return _pack_Q(self.txn_counter)

    def next_cursor(self):
        with self.lock:
            self.cursor_counter += 1
            return self.cursor_counter

    def data_version(self):
        with self.keeper_lock:
            return self.keeper.execute("PRAGMA data_version").fetchone()[0]

    def match_fail(self, text):
        for rule in self.fail_rules:
            if rule.regex.search(text):
                with self.lock:
                    if rule.left == 0:
                        continue
                    if rule.left > 0:
                        rule.left -= 1
                return rule
        return None


# ---------------------------------------------------------------------------
# Transports: plain TCP and TLS after the pre-login handshake


class PlainTransport:
    encrypted = False

    def __init__(self, sock):
        self.sock = sock

    def recv(self):
        data = self.sock.recv(262144)
        if not data:
            raise ConnectionClosed()
        return data

    def send(self, data):
        self.sock.sendall(data)

    def buffered(self):
        return False


class TlsTransport:
    encrypted = True

    def __init__(self, sock, obj, incoming, outgoing):
        self.sock = sock
        self.obj = obj
        self.incoming = incoming
        self.outgoing = outgoing

    def recv(self):
        while True:
            try:
                data = self.obj.read(262144)
                if not data:
                    raise ConnectionClosed()
                return data
            except ssl.SSLWantReadError:
                raw = self.sock.recv(262144)
                if not raw:
                    raise ConnectionClosed()
                self.incoming.write(raw)
            except ssl.SSLError:
                raise ConnectionClosed()

    def send(self, data):
        view = memoryview(data)
        for start in range(0, len(view), 16384):
            self.obj.write(view[start:start + 16384])
        self.sock.sendall(self.outgoing.read())

    def buffered(self):
        return self.obj.pending() > 0 or self.incoming.pending > 0


# ---------------------------------------------------------------------------
# Values: TDS data types in requests


def decode_ucs2(data):
    return bytes(data).decode("utf-16-le", "replace")


def datetime_from_days(days, seconds_fraction, base=datetime.datetime(1900, 1, 1)):
    value = base + datetime.timedelta(days=days) + datetime.timedelta(seconds=seconds_fraction)
    return value.strftime("%Y-%m-%d %H:%M:%S.%f")[:23]


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("request ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return decode_ucs2(self.take(self.u8() * 2))

    def us_varchar(self):
        return decode_ucs2(self.take(self.u16() * 2))


FIXED_TYPES = {0x1F: 0, 0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x3A: 4, 0x3B: 4, 0x3C: 8, 0x3D: 8, 0x3E: 8,
               0x7A: 4, 0x7F: 8}
BYTELEN_TYPES = {0x24, 0x26, 0x68, 0x6A, 0x6C, 0x6D, 0x6E, 0x6F, 0x25, 0x2D, 0x27, 0x2F, 0x37, 0x3F}
USHORT_TYPES = {0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF}
LONG_TYPES = {0x22, 0x23, 0x63}
COLLATED = {0xA7, 0xAF, 0xE7, 0xEF, 0x23, 0x63}
TYPE_NAMES = {0x26: "int", 0x68: "bit", 0x6D: "float", 0x6F: "datetime", 0xE7: "nvarchar", 0xEF: "nchar",
              0xA7: "varchar", 0xAF: "char", 0xA5: "varbinary", 0xAD: "binary", 0x63: "ntext", 0x23: "text",
              0x22: "image", 0x6A: "decimal", 0x6C: "numeric", 0x24: "uniqueidentifier", 0x28: "date",
              0x29: "time", 0x2A: "datetime2", 0x2B: "datetimeoffset", 0x6E: "money", 0x7F: "bigint",
              0x38: "int", 0x34: "smallint", 0x30: "tinyint", 0x32: "bit", 0x3E: "float", 0x3D: "datetime"}


def read_type_info(r, version):
    t = r.u8()
    info = {"type": t}
    if t in FIXED_TYPES:
        info["size"] = FIXED_TYPES[t]
    elif t in (0x28,):
        pass
    elif t in (0x29, 0x2A, 0x2B):
        info["scale"] = r.u8()
    elif t in BYTELEN_TYPES:
        info["size"] = r.u8()
        if t in (0x6A, 0x6C):
            info["precision"] = r.u8()
            info["scale"] = r.u8()
    elif t in USHORT_TYPES:
        info["size"] = r.u16()
        if t in COLLATED and version >= (7, 1):
            r.take(5)
    elif t in LONG_TYPES:
        info["size"] = r.u32()
        if t in COLLATED and version >= (7, 1):
            r.take(5)
    else:
        raise ValueError("parameter type 0x%02x is not supported" % t)
    return info


def read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        n = r.u32()
        if n == 0:
            break
        parts.append(r.take(n))
    return b"".join(parts)


def convert_value(t, raw, info):
    if raw is None:
        return None
    if t in (0x26, 0x30, 0x34, 0x38, 0x7F):
        return int.from_bytes(raw, "little", signed=(t != 0x30 and not (t == 0x26 and len(raw) == 1)))
    if t in (0x68, 0x32):
        return 1 if raw[0] else 0
    if t in (0x6D, 0x3E, 0x3B):
        return struct.unpack("<d" if len(raw) == 8 else "<f", raw)[0]
    if t in (0xE7, 0xEF, 0x63):
        return decode_ucs2(raw)
    if t in (0xA7, 0xAF, 0x23, 0x27, 0x2F):
        return bytes(raw).decode("cp1252", "replace")
    if t in (0xA5, 0xAD, 0x22, 0x25, 0x2D):
        return bytes(raw)
    if t in (0x6F, 0x3D, 0x3A):
        if len(raw) == 8:
            days, ticks = struct.unpack("<iI", raw)
            return datetime_from_days(days, ticks / 300.0)
        days, minutes = struct.unpack("<HH", raw)
        return datetime_from_days(days, minutes * 60.0)
    if t in (0x28, 0x2A, 0x2B):
        scale = info.get("scale", 7)
        if t == 0x28:
            days = int.from_bytes(raw[:3], "little")
            return (datetime.date(1, 1, 1) + datetime.timedelta(days=days)).isoformat()
        tlen = len(raw) - 3 - (2 if t == 0x2B else 0)
        units = int.from_bytes(raw[:tlen], "little")
        days = int.from_bytes(raw[tlen:tlen + 3], "little")
        seconds = units / (10 ** scale)
        value = datetime.datetime(1, 1, 1) + datetime.timedelta(days=days, seconds=seconds)
        return value.strftime("%Y-%m-%d %H:%M:%S.%f")[:23]
    if t in (0x6A, 0x6C):
        sign = 1 if raw[0] else -1
        number = sign * int.from_bytes(raw[1:], "little")
        scale = info.get("scale", 0)
        return number if scale == 0 else number / (10 ** scale)
    if t in (0x6E, 0x3C, 0x7A):
        if len(raw) == 8:
            hi, lo = struct.unpack("<iI", raw)
            return ((hi << 32) | lo) / 10000.0
        return struct.unpack("<i", raw)[0] / 10000.0
    if t == 0x24:
        b = bytes(raw)
        return "%08X-%04X-%04X-%s-%s" % (struct.unpack("<I", b[:4])[0], struct.unpack("<H", b[4:6])[0],
                                         struct.unpack("<H", b[6:8])[0], b[8:10].hex().upper(), b[10:].hex().upper())
    return bytes(raw)


def read_value(r, info):
    t = info["type"]
    if t in FIXED_TYPES:
        raw = r.take(info["size"]) if info["size"] else None
    elif t in (0x28, 0x29, 0x2A, 0x2B) or t in BYTELEN_TYPES:
        n = r.u8()
        raw = r.take(n) if n else None
        if t in (0x27, 0x2F, 0x25, 0x2D) and n == 0:
            raw = None
    elif t in USHORT_TYPES:
        if info["size"] == 0xFFFF:
            raw = read_plp(r)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
    elif t in LONG_TYPES:
        n = r.u32()
        raw = None if n == 0xFFFFFFFF else r.take(n)
    else:
        raise ValueError("parameter type 0x%02x is not supported" % t)
    return convert_value(t, raw, info)


def short_repr(value, limit=60):
    if value is None:
        return "NULL"
    if isinstance(value, bytes):
        text = "0x" + value[:limit // 2].hex()
        return text + ("..." if len(value) > limit // 2 else "")
    if isinstance(value, str):
        return "'" + (value if len(value) <= limit else value[:limit] + "...") + "'"
    return str(value)


# ---------------------------------------------------------------------------
# Tokens


def b_varchar(text):
    data = text.encode("utf-16-le")
    return _pack_B(len(data) // 2) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return _pack_H(len(data) // 2) + data


def b_varbyte(data):
    return _pack_B(len(data)) + data


def envchange(kind, new, old):
    if isinstance(new, str):
        body = _pack_B(kind) + b_varchar(new) + b_varchar(old)
    else:
        body = _pack_B(kind) + b_varbyte(new) + b_varbyte(old)
    return _pack_B(TK_ENVCHANGE) + _pack_H(len(body)) + body


def message_token(token, number, state, cls, text, version, proc="", line=1):
    body = (_pack_i(number) + _pack_B(state) + _pack_B(cls) + us_varchar(text) + b_varchar(SERVER_NAME) +
            b_varchar(proc) + (_pack_i(line) if version >= (7, 2) else _pack_H(line & 0xFFFF)))
    return _pack_B(token) + _pack_H(len(body)) + body


def done_token(token, status, curcmd, count, version):
    if version >= (7, 2):
        return _pack_B(token) + _pack_H(status) + _pack_H(curcmd) + _pack_Q(max(count, 0))
    return _pack_B(token) + _pack_H(status) + _pack_H(curcmd) + _pack_I(max(count, 0) & 0xFFFFFFFF)


def return_status(value):
    return _pack_B(TK_RETURNSTATUS) + _pack_i(value)


def return_int(ordinal, name, value, version):
    usertype = _pack_I(0) if version >= (7, 2) else _pack_H(0)
    data = b"\x00" if value is None else b"\x04" + _pack_i(value)
    return (_pack_B(TK_RETURNVALUE) + _pack_H(ordinal) + b_varchar(name) + b"\x01" + usertype + _pack_H(0) +
            b"\x26\x04" + data)


# ---------------------------------------------------------------------------
# Results: column types chosen from the data, rows encoded in bulk

# Column kinds.
K_INT4, K_INT8, K_FLOAT, K_NVARCHAR, K_NVARCHAR_MAX, K_VARBINARY, K_VARBINARY_MAX, K_NTEXT, K_IMAGE = range(9)
LOOKAHEAD = 2048
INT32 = (-2147483648, 2147483647)


class Column:
    __slots__ = ("name", "kind", "size")

    def __init__(self, name, kind, size=0):
        self.name = name
        self.kind = kind
        self.size = size


def column_display_name(name):
    # SQL Server names an expression column with nothing; SQLite with its text.
    if name and re.match(r"^[A-Za-z_#][A-Za-z0-9_#$@]*$", name):
        return name
    return ""


def declared_kind(decl):
    d = (decl or "").upper()
    size = 0
    m = re.search(r"\((\d+)", d)
    if m:
        size = int(m.group(1))
    if "BIGINT" in d:
        return K_INT8, 0
    if "INT" in d:
        return K_INT4, 0
    if "CHAR" in d or "CLOB" in d or "TEXT" in d or "DATE" in d or "TIME" in d:
        if "TEXT" in d or "CLOB" in d:
            return K_NVARCHAR_MAX, 0
        return K_NVARCHAR, size or 4000
    if "REAL" in d or "FLOA" in d or "DOUB" in d or "NUM" in d or "DEC" in d:
        return K_FLOAT, 0
    if "BLOB" in d or "BINARY" in d:
        return K_VARBINARY_MAX, 0
    return None, 0


def as_text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if isinstance(value, float):
        return repr(value)
    return str(value)


def choose_columns(names, decls, rows, complete, version):
    """Column kinds from the values of `rows` (all rows when `complete`,
    else the first ones), with the declared types for what they leave open."""
    columns = []
    for i, name in enumerate(names):
        ints = floats = texts = blobs = 0
        lo, hi = 0, 0
        text_len = blob_len = 0
        for row in rows:
            v = row[i]
            if v is None:
                continue
            t = type(v)
            if t is int:
                ints += 1
                if v < lo:
                    lo = v
                if v > hi:
                    hi = v
                if len(str(v)) > text_len:
                    text_len = len(str(v))
            elif t is str:
                texts += 1
                n = len(v)
                if n > text_len:
                    n = len(v.encode("utf-16-le")) // 2
                    if n > text_len:
                        text_len = n
            elif t is float:
                floats += 1
                if len(repr(v)) > text_len:
                    text_len = len(repr(v))
            else:
                blobs += 1
                if len(v) > blob_len:
                    blob_len = len(v)
                if len(v) > text_len:
                    text_len = len(v)
        dkind, dsize = declared_kind(decls[i] if decls else "")
        if texts or (blobs and (ints or floats)):
            kind = K_NVARCHAR
        elif blobs:
            kind = K_VARBINARY
        elif floats:
            kind = K_FLOAT
        elif ints:
            kind = K_INT4 if INT32[0] <= lo and hi <= INT32[1] and dkind != K_INT8 else K_INT8
        else:
            kind = dkind if dkind is not None else K_INT4
            if kind == K_NVARCHAR and complete:
                dsize = dsize or 1
        size = 0
        if kind == K_NVARCHAR:
            if complete:
                size = max(text_len, dsize if dkind == K_NVARCHAR else 0, 1)
            else:
                size = 4000 if text_len <= 4000 and dkind != K_NVARCHAR_MAX else 4001
            if size > 4000:
                kind = K_NVARCHAR_MAX
        elif kind == K_VARBINARY:
            size = max(blob_len, 1) if complete else 8001
            if size > 8000:
                kind = K_VARBINARY_MAX
        if kind == K_NVARCHAR_MAX and version < (7, 2):
            kind = K_NTEXT
        if kind == K_VARBINARY_MAX and version < (7, 2):
            kind = K_IMAGE
        columns.append(Column(column_display_name(name), kind, size))
    return columns


def colmetadata(columns, version):
    usertype = _pack_I(0) if version >= (7, 2) else _pack_H(0)
    collation = COLLATION if version >= (7, 1) else b""
    parts = [_pack_B(TK_COLMETADATA), _pack_H(len(columns))]
    for c in columns:
        parts.append(usertype)
        parts.append(_pack_H(0x0001))
        k = c.kind
        if k == K_INT4:
            parts.append(b"\x26\x04")
        elif k == K_INT8:
            parts.append(b"\x26\x08")
        elif k == K_FLOAT:
            parts.append(b"\x6d\x08")
        elif k == K_NVARCHAR:
            parts.append(b"\xe7" + _pack_H(c.size * 2) + collation)
        elif k == K_NVARCHAR_MAX:
            parts.append(b"\xe7\xff\xff" + collation)
        elif k == K_VARBINARY:
            parts.append(b"\xa5" + _pack_H(c.size))
        elif k == K_VARBINARY_MAX:
            parts.append(b"\xa5\xff\xff")
        elif k == K_NTEXT:
            parts.append(b"\x63" + _pack_I(0x7FFFFFFE) + collation + us_varchar(""))
        elif k == K_IMAGE:
            parts.append(b"\x22" + _pack_I(0x7FFFFFFF) + us_varchar(""))
        parts.append(b_varchar(c.name))
    return b"".join(parts)


TEXTPTR = b"\x10" + b"\x00" * 16 + b"\x00" * 8


class Overflow(Exception):
    pass


def encode_value(column, v):
    """One value, not null, in the column's wire form."""
    k = column.kind
    if k == K_INT4:
        if type(v) is not int:
            v = int(float(v))
        if not (INT32[0] <= v <= INT32[1]):
            raise Overflow("Arithmetic overflow error converting expression to data type int.")
        return b"\x04" + _pack_i(v)
    if k == K_INT8:
        if type(v) is not int:
            v = int(float(v))
        if not (-(1 << 63) <= v < (1 << 63)):
            raise Overflow("Arithmetic overflow error converting expression to data type bigint.")
        return b"\x08" + _pack_q(v)
    if k == K_FLOAT:
        return b"\x08" + _pack_d(float(v))
    if k in (K_NVARCHAR, K_NVARCHAR_MAX, K_NTEXT):
        data = as_text(v).encode("utf-16-le")
        if k == K_NVARCHAR:
            if len(data) > column.size * 2:
                raise Overflow("String or binary data would be truncated in column '%s'." % column.name)
            return _pack_H(len(data)) + data
    else:
        data = v if isinstance(v, bytes) else as_text(v).encode("utf-8")
        if k == K_VARBINARY:
            if len(data) > column.size:
                raise Overflow("String or binary data would be truncated in column '%s'." % column.name)
            return _pack_H(len(data)) + data
    if k in (K_NTEXT, K_IMAGE):
        return TEXTPTR + _pack_I(len(data)) + data
    if data:
        return _pack_Q(len(data)) + _pack_I(len(data)) + data + b"\x00\x00\x00\x00"
    return b"\x00" * 12


NULL_FORMS = {K_INT4: b"\x00", K_INT8: b"\x00", K_FLOAT: b"\x00", K_NVARCHAR: b"\xff\xff",
              K_VARBINARY: b"\xff\xff", K_NVARCHAR_MAX: b"\xff" * 8, K_VARBINARY_MAX: b"\xff" * 8,
              K_NTEXT: b"\x00", K_IMAGE: b"\x00"}


def encode_row_slow(columns, row, nbc):
    if nbc and None in row:
        bitmap = bytearray((len(columns) + 7) // 8)
        parts = []
        for i, (c, v) in enumerate(zip(columns, row)):
            if v is None:
                bitmap[i >> 3] |= 1 << (i & 7)
            else:
                parts.append(encode_value(c, v))
        return b"\xd2" + bytes(bitmap) + b"".join(parts)
    return b"\xd1" + b"".join(NULL_FORMS[c.kind] if v is None else encode_value(c, v) for c, v in zip(columns, row))


_encoder_cache = {}


def _generate_encoder(columns, nbc):
    """Source of a function that encodes a list of rows into a list of
    tokens. Rows whose values are all present and of their column's own type
    take one joined expression; rows with NULLs take a line per column; any
    other row (a value to convert, or too long) the general path."""
    n = len(columns)
    names = ["v%d" % i for i in range(n)]
    fast = []        # statements before the expression
    pieces = []      # parts of the joined expression
    checks = []
    fmt, args = ["<B"], ["0xd1"]
    formats = {}

    def fixed(f, *a):
        fmt.append(f)
        args.extend(a)

    def flush():
        if args:
            key = "".join(fmt)
            name = formats.setdefault(key, "_P%d" % len(formats))
            pieces.append("%s(%s)" % (name, ", ".join(args)))
        del fmt[:], args[:]
        fmt.append("<")

    for i, c in enumerate(columns):
        v = names[i]
        k = c.kind
        if k == K_INT4:
            fixed("Bi", "4", v)
            checks.append("type(%s) is int" % v)
        elif k == K_INT8:
            fixed("Bq", "8", v)
            checks.append("type(%s) is int" % v)
        elif k == K_FLOAT:
            fixed("Bd", "8", v)
            checks.append("type(%s) is float" % v)
        elif k in (K_NVARCHAR, K_VARBINARY):
            if k == K_NVARCHAR:
                fast.append("e%d = _u16(%s)[0]" % (i, v))
                data, limit = "e%d" % i, c.size * 2
            else:
                checks.append("type(%s) is bytes" % v)
                data, limit = v, c.size
            checks.append("len(%s) <= %d" % (data, limit))
            fixed("H", "len(%s)" % data)
            flush()
            pieces.append(data)
        elif k in (K_NVARCHAR_MAX, K_VARBINARY_MAX):
            if k == K_NVARCHAR_MAX:
                fast.append("e%d = _u16(%s)[0]" % (i, v))
                data = "e%d" % i
            else:
                checks.append("type(%s) is bytes" % v)
                data = v
            checks.append("len(%s)" % data)
            fixed("QI", "len(%s)" % data, "len(%s)" % data)
            flush()
            pieces.append(data)
            fixed("I", "0")
        else:
            checks.append("%s is not None" % v)
            flush()
            pieces.append("_enc(columns[%d], %s)" % (i, v))
    flush()
    lines = ["def encode(rows, out, slow, columns, nbc):",
             "    ap = out.append",
             "    for row in rows:",
             "        try:",
             "            %s, = row" % ", ".join(names)]
    lines += ["            " + line for line in fast]
    lines += ["            if %s:" % (" and ".join(checks) or "True"),
              "                ap(b''.join((%s,)))" % ", ".join(pieces),
              "                continue",
              "        except (AttributeError, TypeError, ValueError, _error):",
              "            pass",
              "        if None in row:",
              "            try:",
              "                ap(nulls(row))",
              "                continue",
              "            except (AttributeError, TypeError, ValueError, _error):",
              "                pass",
              "        ap(slow(columns, row, nbc))"]
    # Rows with NULLs: each value on its own, NULLs in the bitmap (NBCROW)
    # or in their NULL form (ROW).
    null_lines = ["def nulls(row):",
                  "    %s, = row" % ", ".join(names),
                  "    parts = [b'']"]
    if nbc:
        null_lines.append("    bits = 0")
    for i, c in enumerate(columns):
        v = names[i]
        k = c.kind
        if k == K_INT4:
            expr = "_I4(4, %s)" % v
        elif k == K_INT8:
            expr = "_I8(8, %s)" % v
        elif k == K_FLOAT:
            expr = "_F8(8, %s)" % v
        elif k == K_NVARCHAR:
            expr = "_len(_u16(%s)[0], %d)" % (v, c.size * 2)
        elif k == K_VARBINARY:
            expr = "_len(_bytes(%s), %d)" % (v, c.size)
        else:
            expr = "_enc(columns[%d], %s)" % (i, v)
        if nbc:
            null_lines.append("    if %s is None: bits |= %d" % (v, 1 << i))
            null_lines.append("    else: parts.append(%s)" % expr)
        else:
            null_lines.append("    parts.append(%r if %s is None else %s)" % (NULL_FORMS[k], v, expr))
    if nbc:
        null_lines.append("    parts[0] = b'\\xd2' + bits.to_bytes(%d, 'little')" % ((n + 7) // 8))
    else:
        null_lines.append("    parts[0] = b'\\xd1'")
    null_lines.append("    return b''.join(parts)")
    header = ["%s = _S(%r).pack" % (name, key) for key, name in formats.items()]
    return "\n".join(header + null_lines + lines)


def _len(data, limit):
    if len(data) > limit:
        raise ValueError("too long")
    return _pack_H(len(data)) + data


def _bytes(value):
    if type(value) is not bytes:
        raise TypeError("not bytes")
    return value


def row_encoder(columns, nbc):
    """A function (rows, out, slow, columns, nbc) that appends the ROW or
    NBCROW token of each row to `out`, made once per set of column kinds."""
    key = (tuple((c.kind, c.size) for c in columns), nbc)
    fn = _encoder_cache.get(key)
    if fn is None:
        namespace = {"_S": struct.Struct, "_u16": _utf16, "_enc": encode_value, "_error": struct.error, "_len": _len,
                     "_bytes": _bytes, "_I4": struct.Struct("<Bi").pack, "_I8": struct.Struct("<Bq").pack,
                     "_F8": struct.Struct("<Bd").pack, "columns": columns}
        exec(_generate_encoder(columns, nbc), namespace)
        fn = namespace["encode"]
        _encoder_cache[key] = fn
    return fn


def encode_rows(columns, rows, nbc):
    """The ROW (or NBCROW) tokens of `rows` as one bytes object."""
    out = []
    row_encoder(columns, nbc)(rows, out, encode_row_slow, columns, nbc)
    return b"".join(out)


# ---------------------------------------------------------------------------
# Replies: token streams cut into packets, streamed while they grow


class Reply:
    THRESHOLD = 131072

    def __init__(self, conn):
        self.conn = conn
        self.version = conn.version
        self.parts = []
        self.size = 0
        self.pending = None
        self.closing = False

    def add(self, data):
        if self.pending is not None:
            self._put(self._pending_bytes(True))
        self._put(data)

    def add_chunks(self, chunks):
        if self.pending is not None:
            self._put(self._pending_bytes(True))
        for chunk in chunks:
            self._put(chunk)

    def _put(self, data):
        self.parts.append(data)
        self.size += len(data)
        if self.size >= self.THRESHOLD:
            self._stream()

    def done(self, token, status, curcmd, count=0):
        if self.pending is not None:
            self._put(self._pending_bytes(True))
        self.pending = (token, status, curcmd, count)

    def _pending_bytes(self, more):
        token, status, curcmd, count = self.pending
        self.pending = None
        status = (status | DONE_MORE) if more else (status & ~DONE_MORE)
        return done_token(token, status, curcmd, count, self.version)

    def message(self, token, number, state, cls, text, proc="", line=1):
        self.add(message_token(token, number, state, cls, text, self.version, proc, line))

    def _stream(self):
        data = b"".join(self.parts)
        rest = self.conn.send_packets(data, False)
        self.parts = [rest]
        self.size = len(rest)
        if not self.closing:
            self.conn.check_attention()

    def finish(self, status=0):
        self.closing = True
        if self.pending is not None:
            self._put(self._pending_bytes(False))
        else:
            self._put(done_token(TK_DONE, status, 0, 0, self.version))
        self.conn.send_packets(b"".join(self.parts), True)
        self.parts = []

    def finish_attention(self):
        self.closing = True
        if self.pending is not None:
            self._put(self._pending_bytes(True))
        self._put(done_token(TK_DONE, DONE_ATTN, 0, 0, self.version))
        self.conn.send_packets(b"".join(self.parts), True)
        self.parts = []


# ---------------------------------------------------------------------------
# One client connection


class Connection:
    def __init__(self, peer, sock):
        self.peer = peer
        self.options = peer.options
        self.sock = sock
        self.transport = PlainTransport(sock)
        self.rbuf = bytearray()
        self.queued = collections.deque()
        self.id = peer.next_conn()
        self.spid = 50 + self.id
        self.packet_size = 4096
        self.packet_id = 1
        self.version = (7, 4)
        self.trip = 0
        self.reply_started = False
        self.db = None
        self.session = None
        self.answer = ENCRYPT_NOT_SUP

    # -- records

    def record(self, ev, counted=False, **fields):
        event = {"ev": ev, "conn": self.id}
        if counted:
            self.trip += 1
            event["trip"] = self.trip
        for key, value in fields.items():
            if value is None:
                continue
            event[key] = value if isinstance(value, (int, str)) else str(value)
        self.peer.recorder.write(event, counted)

    # -- packets

    def _fill(self, n):
        while len(self.rbuf) < n:
            self.rbuf += self.transport.recv()

    def read_packet(self):
        if self.queued:
            return self.queued.popleft()
        self._fill(8)
        ptype, status, length = struct.unpack(">BBH", bytes(self.rbuf[:4]))
        if length < 8:
            raise ConnectionClosed()
        self._fill(length)
        payload = bytes(self.rbuf[8:length])
        del self.rbuf[:length]
        return ptype, status, payload

    def read_message(self):
        ptype, status, payload = self.read_packet()
        if status & 1 or ptype == PT_ATTENTION:
            return ptype, payload
        parts = [payload]
        while True:
            more_type, status, payload = self.read_packet()
            if more_type == PT_ATTENTION:
                # The client gave up on the request it was still sending.
                return PT_ATTENTION, b""
            parts.append(payload)
            if status & 1:
                return ptype, b"".join(parts)

    def readable(self):
        if self.queued or self.rbuf or self.transport.buffered():
            return True
        return bool(select.select([self.sock], [], [], 0)[0])

    def check_attention(self):
        """Raises Attention when the client has cancelled; keeps any other
        packet for later."""
        while self.readable():
            if self.queued:
                packet = self.queued[0]
                if packet[0] == PT_ATTENTION:
                    self.queued.popleft()
                    raise Attention()
                return
            packet = self.read_packet()
            if packet[0] == PT_ATTENTION:
                raise Attention()
            self.queued.append(packet)

    def send_packets(self, data, final, ptype=PT_REPLY):
        """Sends `data` as whole packets; unless `final`, keeps back at least
        one byte (the last packet must carry the end-of-message flag) and
        returns what was kept."""
        room = self.packet_size - 8
        n = len(data)
        if final:
            count = max(1, (n + room - 1) // room)
        else:
            count = (n - 1) // room if n else 0
            if count == 0:
                return data
        if not self.reply_started:
            self.reply_started = True
            if self.options.delay_ms:
                time.sleep(self.options.delay_ms / 1000.0)
        view = memoryview(data)
        out = []
        spid = self.spid
        pid = self.packet_id
        for k in range(count):
            chunk = view[k * room:(k + 1) * room]
            status = 1 if final and k == count - 1 else 0
            out.append(_pack_hdr(ptype, status, len(chunk) + 8, spid, pid, 0))
            out.append(chunk)
            pid = (pid + 1) & 0xFF
        self.packet_id = pid
        self.transport.send(b"".join(out))
        if final:
            self.reply_started = False
            return b""
        return bytes(view[count * room:])

    def new_reply(self):
        return Reply(self)

    # -- the connection's life

    def serve(self):
        self.record("connect")
        try:
            fault = self.options.fault
            if fault == "close":
                return
            if fault == "silent":
                while True:
                    self.transport.recv()
            if not self.handshake():
                return
            self.loop()
        except (ConnectionClosed, ConnectionError, OSError, ssl.SSLError):
            pass
        except Exception:
            # A fault of the peer itself: said in its log and in the record.
            text = traceback.format_exc()
            sys.stderr.write(text)
            sys.stderr.flush()
            self.record("peer_error", detail=text)
        finally:
            if self.session is not None:
                self.session.end()
            try:
                self.sock.close()
            except OSError:
                pass
            self.record("close")

    def handshake(self):
        ptype, payload = self.read_message()
        encrypted_offer = False
        if ptype == PT_PRELOGIN:
            answer, client = self.prelogin(payload)
            self.record("prelogin", True, client_encryption=ENCRYPTION_NAMES.get(client["encryption"], "unknown"),
                        encryption=ENCRYPTION_NAMES[answer], client_version=client.get("version"),
                        instance=client.get("instance"), mars=client.get("mars"))
            if self.options.fault == "garbage":
                # A whole reply packet of random bytes whose first option
                # points past the end, so that every client reads it through
                # and then finds it malformed.
                body = b"\x00\xff\xf0\x00\x06" + bytes(random.getrandbits(8) for _ in range(59))
                self.send_packets(body, True)
                self.transport.recv()
                return False
            if answer != ENCRYPT_NOT_SUP:
                encrypted_offer = True
                ptype, payload = self.read_message()
                if ptype == PT_PRELOGIN:
                    self.tls_handshake(payload)
                    ptype, payload = self.read_message()
            else:
                ptype, payload = self.read_message()
        if ptype == PT_OLD_LOGIN:
            self.old_login(payload)
            return False
        if ptype != PT_LOGIN7:
            return False
        encrypted = self.transport.encrypted
        login = self.parse_login7(payload)
        self.record("login", True, tds_version=login["tds_version"], user=login["user"],
                    password=login["password"], database=login["database"], server=login["server"],
                    app=login["app"], host=login["host"], library=login["library"],
                    language=login["language"], packet_size=login["packet_size"],
                    encrypted=1 if encrypted else 0, sspi=1 if login["sspi"] else 0)
        if encrypted_offer and not encrypted:
            # A server that offered encryption drops a login sent in clear.
            return False
        if self.answer == ENCRYPT_OFF and encrypted:
            # Only the login travels under TLS.
            self.transport = PlainTransport(self.sock)
        return self.login_reply(login)

    def prelogin(self, payload):
        r = Reader(payload)
        client = {"encryption": ENCRYPT_NOT_SUP}
        options = []
        while r.left() > 0:
            token = r.u8()
            if token == 0xFF:
                break
            offset, length = struct.unpack(">HH", r.take(4))
            options.append((token, offset, length))
        for token, offset, length in options:
            data = payload[offset:offset + length]
            if token == 0 and length >= 4:
                client["version"] = "%d.%d.%d" % (data[0], data[1], struct.unpack(">H", data[2:4])[0])
            elif token == 1 and length >= 1:
                client["encryption"] = data[0]
            elif token == 2:
                client["instance"] = data.split(b"\x00")[0].decode("latin-1")
            elif token == 4 and length >= 1:
                client["mars"] = data[0]
        wanted = ENCRYPTION_CODES[self.options.encryption]
        if wanted == ENCRYPT_OFF and client["encryption"] == ENCRYPT_NOT_SUP:
            wanted = ENCRYPT_NOT_SUP
        self.answer = wanted
        version = bytes(PRODUCT_VERSION[:2]) + struct.pack(">H", PRODUCT_VERSION[2]) + b"\x00\x00"
        fields = [(0, version), (1, bytes([wanted])), (2, b"\x00"), (3, b""), (4, b"\x00")]
        head_len = 5 * len(fields) + 1
        head, body = [], []
        offset = head_len
        for token, data in fields:
            head.append(struct.pack(">BHH", token, offset, len(data)))
            body.append(data)
            offset += len(data)
        if self.options.fault != "garbage":
            self.send_packets(b"".join(head) + b"\xff" + b"".join(body), True)
        return wanted, client

    def tls_handshake(self, first):
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        obj = self.peer.tls_context.wrap_bio(incoming, outgoing, server_side=True)
        data = first
        while True:
            incoming.write(data)
            try:
                obj.do_handshake()
                finished = True
            except ssl.SSLWantReadError:
                finished = False
            out = outgoing.read()
            if out:
                self.send_packets(out, True, PT_PRELOGIN)
            if finished:
                break
            data = self.read_message()[1]
        self.transport = TlsTransport(self.sock, obj, incoming, outgoing)

    def parse_login7(self, p):
        r = Reader(p)
        length, version, packet_size, prog_version, pid, conn_id = struct.unpack("<IIIIII", r.take(24))
        flags1, flags2, type_flags, flags3 = r.take(4)
        r.take(8)

        def field():
            offset, count = struct.unpack("<HH", r.take(4))
            return offset, count

        host, user, password, app, server, extension, library, language, database = [field() for _ in range(9)]
        r.take(6)
        sspi = field()

        def text(f):
            return decode_ucs2(p[f[0]:f[0] + f[1] * 2])

        raw = bytearray(p[password[0]:password[0] + password[1] * 2])
        for i, b in enumerate(raw):
            b ^= 0xA5
            raw[i] = ((b << 4) & 0xF0) | (b >> 4)
        name, numbers = LOGIN_VERSIONS.get(version, ("7.%d?" % (version >> 24 & 0xF), (7, 4)))
        self.version = numbers
        return {"tds_version": name, "user": text(user), "password": decode_ucs2(raw),
                "app": text(app), "server": text(server).replace("\x00", ","), "host": text(host), "library": text(library),
                "language": text(language), "database": text(database),
                "packet_size": packet_size, "sspi": sspi[1] > 0 or bool(flags2 & 0x80)}

    def old_login(self, p):
        def field(start, size):
            n = p[start + size] if len(p) > start + size else 0
            return p[start:start + min(n, size)].decode("latin-1")
        proto = p[458:462] if len(p) >= 462 else b""
        name = {b"\x04\x02": "4.2", b"\x04\x06": "4.6", b"\x05\x00": "5.0"}.get(bytes(proto[:2]), "?")
        self.record("login", True, tds_version="4.2/5.0", protocol=name, user=field(31, 30),
                    password=field(62, 30), app=field(140, 30), server=field(171, 30), encrypted=0, sspi=0)

    def login_reply(self, login):
        reply = self.new_reply()
        database = login["database"] or "master"
        if login["sspi"]:
            self.login_error(reply, 18452, 14, 1,
                             "Login failed. The login is from an untrusted domain and cannot be used with "
                             "Integrated authentication.")
            return False
        if self.options.fault == "refuse-login":
            self.login_error(reply, 18456, 14, 1, "Login failed for user '%s'." % login["user"])
            return False
        if self.options.fault == "no-database":
            text = 'Cannot open database "%s" requested by the login. The login failed.' % database
            reply.message(TK_ERROR, 4060, 1, 11, text)
            self.record("error", number=4060, cls=11, state=1, message=text)
            self.login_error(reply, 18456, 14, 1, "Login failed for user '%s'." % login["user"])
            return False
        try:
            self.db = sqlite3.connect(self.options.db, isolation_level=None, check_same_thread=False, timeout=0)
        except sqlite3.Error as error:
            self.login_error(reply, 4060, 11, 1, 'Cannot open database "%s" requested by the login. '
                             'The login failed. (%s)' % (database, error))
            return False
        size = login["packet_size"] or 4096
        size = max(512, min(size, 32767))
        version_code = {(7, 0): 0x07000000, (7, 1): 0x71000001, (7, 2): 0x72090002, (7, 3): 0x730B0003,
                        (7, 4): 0x74000004}[self.version]
        name = "Microsoft SQL Server"
        ack_body = (b"\x01" + struct.pack(">I", version_code) + b_varchar(name) +
                    bytes([PRODUCT_VERSION[0], PRODUCT_VERSION[1], PRODUCT_VERSION[2] >> 8,
                           PRODUCT_VERSION[2] & 0xFF]))
        reply.add(envchange(1, database, "master"))
        reply.message(TK_INFO, 5701, 2, 0, "Changed database context to '%s'." % database)
        if self.version >= (7, 1):
            reply.add(envchange(7, COLLATION, b""))
        reply.add(envchange(2, "us_english", ""))
        reply.message(TK_INFO, 5703, 1, 0, "Changed language setting to us_english.")
        reply.add(_pack_B(TK_LOGINACK) + _pack_H(len(ack_body)) + ack_body)
        reply.add(envchange(4, str(size), str(self.packet_size)))
        reply.finish()
        self.packet_size = size
        self.session = Session(self, login, database)
        return True

    def login_error(self, reply, number, cls, state, text):
        reply.message(TK_ERROR, number, state, cls, text)
        self.record("error", number=number, cls=cls, state=state, message=text)
        reply.done(TK_DONE, DONE_ERROR, 0, 0)
        reply.finish()

    def loop(self):
        while True:
            ptype, payload = self.read_message()
            session = self.session
            if ptype == PT_ATTENTION:
                self.record("attention", True)
                reply = self.new_reply()
                reply.finish(DONE_ATTN)
                continue
            reply = self.new_reply()
            try:
                if ptype == PT_BATCH:
                    session.on_batch(payload, reply)
                elif ptype == PT_RPC:
                    session.on_rpc(payload, reply)
                elif ptype == PT_TM:
                    session.on_tm(payload, reply)
                else:
                    self.record("unsupported", True, packet_type=ptype)
                    return
                reply.finish()
            except Attention:
                self.record("attention", True)
                session.on_attention()
                reply.finish_attention()

    def skip_all_headers(self, payload):
        if self.version >= (7, 2) and len(payload) >= 4:
            return struct.unpack("<I", payload[:4])[0]
        return 0


# ---------------------------------------------------------------------------
# T-SQL: tokens and statements

TOKEN_RE = re.compile(r"""
  (?P<ws>\s+)
| (?P<lc>--[^\n]*)
| (?P<bc>/\*)
| (?P<nstr>[Nn]'(?:[^']|'')*')
| (?P<str>'(?:[^']|'')*')
| (?P<qid>"(?:[^"]|"")*")
| (?P<bid>\[(?:[^\]]|\]\])*\])
| (?P<hex>0[xX][0-9A-Fa-f]*)
| (?P<num>(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)
| (?P<var>@@?[A-Za-z0-9_\#$@]+)
| (?P<word>[A-Za-z_\#\u0080-\uffff][A-Za-z0-9_\#$@\u0080-\uffff]*)
| (?P<op><=|>=|<>|!=|!<|!>|\+=|-=|\*=|/=|\|\||[-+*/%&|^~=<>(),;.:!{}?])
""", re.VERBOSE)


class Tok:
    __slots__ = ("kind", "text", "start", "end", "up")

    def __init__(self, kind, text, start, end):
        self.kind = kind
        self.text = text
        self.start = start
        self.end = end
        self.up = text.upper() if kind == "word" else text


def lex(text):
    tokens = []
    pos = 0
    n = len(text)
    match = TOKEN_RE.match
    while pos < n:
        m = match(text, pos)
        if m is None:
            if text[pos] == "'" or text[pos:pos + 2].upper() == "N'":
                raise CompileError(105, "Unclosed quotation mark after the character string '%s'."
                                   % text[pos + 1:pos + 60])
            raise syntax_error(text[pos])
        kind = m.lastgroup
        if kind == "bc":
            depth = 1
            i = m.end()
            while depth and i < n:
                if text.startswith("/*", i):
                    depth += 1
                    i += 2
                elif text.startswith("*/", i):
                    depth -= 1
                    i += 2
                else:
                    i += 1
            if depth:
                raise CompileError(113, "Missing end comment mark '*/'.")
            pos = i
            continue
        if kind not in ("ws", "lc"):
            tokens.append(Tok(kind, m.group(), pos, m.end()))
        pos = m.end()
    return tokens


STMT_START = {"SELECT", "INSERT", "UPDATE", "DELETE", "SET", "BEGIN", "COMMIT", "ROLLBACK", "SAVE", "IF", "ELSE",
              "END", "DECLARE", "EXEC", "EXECUTE", "RAISERROR", "PRINT", "USE", "WAITFOR", "RETURN", "CREATE",
              "DROP", "ALTER", "TRUNCATE", "WHILE", "MERGE"}
PASSTHROUGH = {"SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "TRUNCATE", "WITH"}
TABLE_HINTS = {"NOLOCK", "ROWLOCK", "UPDLOCK", "HOLDLOCK", "READPAST", "TABLOCK", "TABLOCKX", "XLOCK", "PAGLOCK",
               "READCOMMITTED", "READUNCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE", "NOWAIT"}
SET_OPTIONS = {"NOCOUNT", "LOCK_TIMEOUT", "IMPLICIT_TRANSACTIONS", "XACT_ABORT", "TEXTSIZE", "ROWCOUNT",
               "ANSI_NULLS", "ANSI_WARNINGS", "ANSI_PADDING", "ANSI_NULL_DFLT_ON", "ANSI_NULL_DFLT_OFF",
               "ANSI_DEFAULTS", "QUOTED_IDENTIFIER", "CONCAT_NULL_YIELDS_NULL", "ARITHABORT", "ARITHIGNORE",
               "NUMERIC_ROUNDABORT", "CURSOR_CLOSE_ON_COMMIT", "DATEFORMAT", "DATEFIRST", "LANGUAGE",
               "DEADLOCK_PRIORITY", "TRANSACTION", "FMTONLY", "NOEXEC", "PARSEONLY", "STATISTICS", "SHOWPLAN_ALL",
               "SHOWPLAN_TEXT", "SHOWPLAN_XML", "QUERY_GOVERNOR_COST_LIMIT", "FORCEPLAN", "NO_BROWSETABLE",
               "REMOTE_PROC_TRANSACTIONS", "CONTEXT_INFO"}


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.pos = 0
        self.n = len(tokens)

    def peek(self, k=0):
        i = self.pos + k
        return self.t[i] if i < self.n else None

    def up(self, k=0):
        tok = self.peek(k)
        return tok.up if tok is not None else None

    def is_op(self, text, k=0):
        tok = self.peek(k)
        return tok is not None and tok.kind == "op" and tok.text == text

    def expect_op(self, text):
        if not self.is_op(text):
            tok = self.peek()
            raise syntax_error(tok.text if tok else text)
        self.pos += 1

    def batch(self):
        nodes = []
        while True:
            while self.is_op(";"):
                self.pos += 1
            if self.pos >= self.n:
                return nodes
            nodes.append(self.statement(first=not nodes))

    def scan(self, start, stop_comma=False):
        """End of an expression that starts at `start`: the next ';', a word
        that starts a statement at the outer level, or (when asked) a ','."""
        depth = case = 0
        i = start
        while i < self.n:
            tok = self.t[i]
            if tok.kind == "op":
                if tok.text == "(":
                    depth += 1
                elif tok.text == ")":
                    if depth == 0:
                        break
                    depth -= 1
                elif depth == 0 and (tok.text == ";" or (stop_comma and tok.text == ",")):
                    break
            elif tok.kind == "word" and depth == 0:
                if tok.up == "CASE":
                    case += 1
                elif tok.up == "END" and case:
                    case -= 1
                elif tok.up == "ELSE" and case:
                    pass
                elif tok.up in STMT_START:
                    break
            i += 1
        return i

    def statement(self, first=False):
        tok = self.peek()
        if tok.kind != "word":
            raise syntax_error(tok.text)
        u = tok.up
        if u in PASSTHROUGH:
            return self.passthrough()
        handler = getattr(self, "st_" + u.lower(), None)
        if handler is not None:
            return handler()
        if first and self.peek(1) is None or first and u.startswith("SP_"):
            # A procedure name opening a batch runs it.
            return self.st_exec(keyword=False)
        raise syntax_error(tok.text)

    def passthrough(self):
        start = self.pos
        u = self.t[start].up
        main = None if u == "WITH" else u
        self.pos += 1
        depth = case = 0
        prev = u
        select_ok = u == "INSERT"
        set_ok = u == "UPDATE"
        values = False
        ddl = u in ("CREATE", "DROP", "ALTER")
        while self.pos < self.n:
            tok = self.t[self.pos]
            if tok.kind == "op":
                if tok.text == "(":
                    depth += 1
                elif tok.text == ")":
                    depth -= 1
                    if depth < 0:
                        raise syntax_error(")")
                elif tok.text == ";" and depth == 0:
                    break
            elif tok.kind == "word" and depth == 0:
                w = tok.up
                if w == "CASE":
                    case += 1
                elif w == "END" and case:
                    case -= 1
                elif w == "ELSE" and case:
                    pass
                elif w in STMT_START:
                    if main is None and w in ("SELECT", "INSERT", "UPDATE", "DELETE"):
                        main = w
                        select_ok = w == "INSERT"
                        set_ok = w == "UPDATE"
                    elif w == "SELECT" and (prev in ("UNION", "ALL", "EXCEPT", "INTERSECT") or
                                            (select_ok and not values)):
                        select_ok = False
                    elif w == "SET" and set_ok:
                        set_ok = False
                    elif w == "IF" and ddl:
                        pass
                    else:
                        break
                elif w == "VALUES":
                    values = True
            prev = tok.up
            self.pos += 1
        if depth:
            raise syntax_error(self.t[self.pos - 1].text if self.pos <= self.n else "")
        return ("sql", main or u, start, self.pos)

    def optional_name(self):
        tok = self.peek()
        if tok is not None and (tok.kind == "var" or tok.kind in ("qid", "bid") or
                                (tok.kind == "word" and tok.up not in STMT_START and tok.up != "WITH")):
            self.pos += 1
            return tok.text
        return None

    def st_begin(self):
        self.pos += 1
        u = self.up()
        if u == "DISTRIBUTED":
            self.pos += 1
            u = self.up()
        if u in ("TRAN", "TRANSACTION"):
            self.pos += 1
            name = self.optional_name()
            if self.up() == "WITH" and self.up(1) == "MARK":
                self.pos += 2
                if self.peek() is not None and self.peek().kind in ("str", "nstr"):
                    self.pos += 1
            return ("begin_tran", name)
        if u in ("TRY", "CATCH"):
            raise CompileError(156, "Incorrect syntax near the keyword '%s'. (TRY/CATCH is not supported "
                               "by the test peer.)" % u)
        body = []
        while True:
            while self.is_op(";"):
                self.pos += 1
            if self.peek() is None:
                raise syntax_error("END")
            if self.up() == "END":
                self.pos += 1
                return ("block", body)
            body.append(self.statement())

    def st_commit(self):
        self.pos += 1
        if self.up() in ("TRAN", "TRANSACTION", "WORK"):
            self.pos += 1
        return ("commit", self.optional_name())

    def st_rollback(self):
        self.pos += 1
        if self.up() in ("TRAN", "TRANSACTION", "WORK"):
            self.pos += 1
        return ("rollback", self.optional_name())

    def st_save(self):
        raise CompileError(156, "Incorrect syntax near the keyword 'SAVE'. (Savepoints are not supported by the "
                           "test peer.)")

    def st_if(self):
        self.pos += 1
        a = self.pos
        b = self.scan(a)
        if b == a or b >= self.n:
            raise syntax_error(self.t[b - 1].text if b > 0 else "IF")
        self.pos = b
        then = self.statement()
        other = None
        if self.up() == "ELSE":
            self.pos += 1
            other = self.statement()
        return ("if", a, b, then, other)

    def st_else(self):
        raise CompileError(156, "Incorrect syntax near the keyword 'ELSE'.")

    def st_end(self):
        raise CompileError(156, "Incorrect syntax near the keyword 'END'.")

    def st_while(self):
        raise CompileError(156, "Incorrect syntax near the keyword 'WHILE'. (Loops are not supported by the "
                           "test peer.)")

    def st_merge(self):
        raise CompileError(156, "Incorrect syntax near the keyword 'MERGE'. (MERGE is not supported by the "
                           "test peer.)")

    def st_declare(self):
        self.pos += 1
        items = []
        while True:
            tok = self.peek()
            if tok is None or tok.kind != "var" or tok.text.startswith("@@"):
                raise syntax_error(tok.text if tok else "DECLARE")
            self.pos += 1
            if self.up() == "AS":
                self.pos += 1
            type_tok = self.peek()
            if type_tok is None or type_tok.kind != "word":
                raise syntax_error(type_tok.text if type_tok else tok.text)
            if type_tok.up in ("TABLE", "CURSOR"):
                raise CompileError(156, "Incorrect syntax near the keyword '%s'. (Table variables and cursors "
                                   "are not supported by the test peer.)" % type_tok.text)
            self.pos += 1
            if self.is_op("("):
                while self.peek() is not None and not self.is_op(")"):
                    self.pos += 1
                self.expect_op(")")
            expr = None
            if self.is_op("="):
                a = self.pos + 1
                b = self.scan(a, stop_comma=True)
                if b == a:
                    raise syntax_error("=")
                expr = (a, b)
                self.pos = b
            items.append((tok.text, type_tok.up, expr))
            if self.is_op(","):
                self.pos += 1
                continue
            return ("declare", items)

    def st_set(self):
        self.pos += 1
        tok = self.peek()
        if tok is None:
            raise syntax_error("SET")
        if tok.kind == "var":
            self.pos += 1
            op = self.peek()
            if op is None or op.kind != "op" or op.text not in ("=", "+=", "-=", "*=", "/="):
                raise syntax_error(op.text if op else tok.text)
            a = self.pos + 1
            b = self.scan(a)
            if b == a:
                raise syntax_error(op.text)
            self.pos = b
            return ("setvar", tok.text, op.text, a, b)
        a = self.pos
        b = self.scan(a)
        self.pos = b
        words = [t for t in self.t[a:b]]
        if not words or words[0].kind != "word":
            raise syntax_error(tok.text)
        return ("set", a, b)

    def st_exec(self, keyword=True):
        if keyword:
            self.pos += 1
        ret = None
        tok = self.peek()
        if tok is not None and tok.kind == "var" and self.is_op("=", 1):
            ret = tok.text
            self.pos += 2
        if self.is_op("("):
            raise CompileError(156, "Incorrect syntax near '('. (EXEC of a string is not supported by the "
                               "test peer.)")
        parts = []
        while True:
            tok = self.peek()
            if tok is None or tok.kind not in ("word", "bid", "qid"):
                raise syntax_error(tok.text if tok else "EXEC")
            parts.append(tok.text.strip("[]\""))
            self.pos += 1
            dots = 0
            while self.is_op("."):
                dots += 1
                self.pos += 1
            if not dots:
                break
        args = []
        tok = self.peek()
        if tok is not None and not (tok.kind == "op" and tok.text == ";") and not (
                tok.kind == "word" and tok.up in STMT_START):
            while True:
                pname = None
                tok = self.peek()
                if tok is not None and tok.kind == "var" and self.is_op("=", 1):
                    pname = tok.text
                    self.pos += 2
                tok = self.peek()
                if tok is None:
                    raise syntax_error(parts[-1])
                a = self.pos
                if tok.kind == "op" and tok.text in ("-", "+") and self.peek(1) is not None and \
                        self.peek(1).kind == "num":
                    self.pos += 2
                elif tok.kind in ("str", "nstr", "num", "var", "hex") or (
                        tok.kind == "word" and tok.up not in STMT_START):
                    self.pos += 1
                else:
                    raise syntax_error(tok.text)
                b = self.pos
                output = False
                if self.up() in ("OUT", "OUTPUT"):
                    output = True
                    self.pos += 1
                args.append((pname, a, b, output))
                if self.is_op(","):
                    self.pos += 1
                    continue
                break
        return ("exec", ret, parts[-1], args)

    st_execute = st_exec

    def st_raiserror(self):
        self.pos += 1
        self.expect_op("(")
        args = []
        while True:
            a = self.pos
            b = self.scan(a, stop_comma=True)
            if b == a:
                raise syntax_error("RAISERROR")
            args.append((a, b))
            self.pos = b
            if self.is_op(","):
                self.pos += 1
                continue
            self.expect_op(")")
            break
        options = []
        if self.up() == "WITH":
            self.pos += 1
            while self.up() in ("LOG", "NOWAIT", "SETERROR"):
                options.append(self.up())
                self.pos += 1
                if self.is_op(","):
                    self.pos += 1
        if len(args) < 3:
            raise syntax_error(")")
        return ("raiserror", args, options)

    def st_print(self):
        self.pos += 1
        a = self.pos
        b = self.scan(a)
        if b == a:
            raise syntax_error("PRINT")
        self.pos = b
        return ("print", a, b)

    def st_use(self):
        self.pos += 1
        tok = self.peek()
        if tok is None or tok.kind not in ("word", "bid", "qid"):
            raise syntax_error("USE")
        self.pos += 1
        return ("use", tok.text.strip("[]\""))

    def st_waitfor(self):
        self.pos += 1
        kind = self.up()
        tok = self.peek(1)
        if kind not in ("DELAY", "TIME") or tok is None:
            raise syntax_error("WAITFOR")
        self.pos += 2
        return ("waitfor", kind, self.pos - 1)

    def st_return(self):
        self.pos += 1
        return ("return",)

    def st_truncate(self):
        return self.passthrough()


def unquote(tok):
    if tok.kind == "nstr":
        return tok.text[2:-1].replace("''", "'")
    return tok.text[1:-1].replace("''", "'")


def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, bytes):
        return "X'%s'" % value.hex()
    return "'" + str(value).replace("'", "''") + "'"


def parse_delay(text):
    m = re.match(r"^\s*(\d+):(\d+)(?::(\d+)(?:\.(\d+))?)?\s*$", text)
    if not m:
        raise SqlError(148, 15, 1, "Incorrect time syntax in time string '%s' used with WAITFOR." % text)
    hours, minutes, seconds = int(m.group(1)), int(m.group(2)), int(m.group(3) or 0)
    fraction = float("0." + m.group(4)) if m.group(4) else 0.0
    return hours * 3600 + minutes * 60 + seconds + fraction


class BatchEnd(Exception):
    pass


def map_sqlite_error(error):
    text = str(error)
    m = re.search(r'near "(.*?)": syntax error', text)
    if m:
        return SqlError(102, 15, 1, "Incorrect syntax near '%s'." % m.group(1), "batch")
    if "incomplete input" in text or "unrecognized token" in text or "syntax error" in text:
        return SqlError(102, 15, 1, "Incorrect syntax near the end of the statement. (%s)" % text, "batch")
    m = re.search(r"no such table: (\S+)", text)
    if m:
        return SqlError(208, 16, 1, "Invalid object name '%s'." % m.group(1).split(".")[-1], "batch")
    m = re.search(r"no such column: (\S+)", text)
    if m:
        return SqlError(207, 16, 1, "Invalid column name '%s'." % m.group(1).split(".")[-1], "batch")
    m = re.search(r"(?:UNIQUE|PRIMARY KEY) constraint failed: (\w+)\.", text)
    if m:
        return SqlError(2627, 14, 1, "Violation of PRIMARY KEY constraint 'PK_%s'. Cannot insert duplicate key "
                        "in object 'dbo.%s'." % (m.group(1), m.group(1)))
    m = re.search(r"NOT NULL constraint failed: (\w+)\.(\w+)", text)
    if m:
        return SqlError(515, 16, 2, "Cannot insert the value NULL into column '%s', table '%s'; column does "
                        "not allow nulls. INSERT fails." % (m.group(2), m.group(1)))
    if "FOREIGN KEY constraint failed" in text or "CHECK constraint failed" in text:
        return SqlError(547, 16, 0, "The statement conflicted with a constraint. (%s)" % text)
    m = re.search(r"table (\S+) already exists", text)
    if m:
        return SqlError(2714, 16, 6, "There is already an object named '%s' in the database." % m.group(1))
    if "readonly database" in text:
        return SqlError(3906, 16, 1, "Failed to update database because the database is read-only.")
    if "datatype mismatch" in text:
        return SqlError(245, 16, 1, "Conversion failed. (%s)" % text)
    return SqlError(8180, 16, 1, "Statement(s) could not be prepared. (SQLite: %s)" % text)


FAIL_MESSAGES = {
    1222: (16, 51, "Lock request time out period exceeded."),
    208: (16, 1, "Invalid object name 'Injected'."),
    207: (16, 1, "Invalid column name 'Injected'."),
    102: (15, 1, "Incorrect syntax near 'Injected'."),
    2627: (14, 1, "Violation of PRIMARY KEY constraint 'PK_Injected'. Cannot insert duplicate key in object "
                  "'dbo.Injected'."),
    2601: (14, 1, "Cannot insert duplicate key row in object 'dbo.Injected' with unique index 'IX_Injected'."),
    547: (16, 0, "The INSERT statement conflicted with the FOREIGN KEY constraint \"FK_Injected\"."),
    515: (16, 2, "Cannot insert the value NULL into column 'Injected', table 'dbo.Injected'; column does not "
                 "allow nulls. INSERT fails."),
    8152: (16, 14, "String or binary data would be truncated."),
    229: (14, 5, "The SELECT permission was denied on the object 'Injected', database 'cfg', schema 'dbo'."),
    50000: (16, 1, "Injected failure."),
    3902: (16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    3903: (16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    8115: (16, 2, "Arithmetic overflow error converting expression to data type int."),
}


def injected_error(number, spid):
    if number == 1205:
        return SqlError(1205, 13, 51, "Transaction (Process ID %d) was deadlocked on lock resources with another "
                        "process and has been chosen as the deadlock victim. Rerun the transaction." % spid,
                        "transaction")
    cls, state, text = FAIL_MESSAGES.get(number, (16, 1, "Statement failed with error %d." % number))
    return SqlError(number, cls, state, text)


# ---------------------------------------------------------------------------
# A session: one connection's T-SQL state over its own SQLite connection


class CursorState:
    __slots__ = ("columns", "rows", "start", "count")

    def __init__(self, columns, rows):
        self.columns = columns
        self.rows = rows
        self.start = 0
        self.count = 0


class Session:
    def __init__(self, conn, login, database):
        self.conn = conn
        self.peer = conn.peer
        self.db = conn.db
        self.sid = conn.id
        self.login = login
        self.database = database
        self.version = conn.version
        self.nbc = conn.version >= (7, 3)
        self.nocount = False
        self.lock_timeout = -1
        self.implicit = bool(conn.options.implicit_transactions)
        self.xact_abort = False
        self.textsize = 4096
        self.trancount = 0
        self.in_sqlite_txn = False
        self.txn_desc = b"\x00" * 8
        self.rowcount = 0
        self.last_error = 0
        self.identity = None
        self.vars = {}
        self.tokens = []
        self.text = ""
        self.done_token = TK_DONE
        self.cursors = {}
        self.prepared = {}
        self.decl_cache = {}
        self.side_db = None

    # -- life

    def end(self):
        try:
            if self.in_sqlite_txn:
                self.db.execute("ROLLBACK")
        except sqlite3.Error:
            pass
        self.in_sqlite_txn = False
        self.peer.locks.release_owner(self.sid)
        self.peer.locks.free_db(self.sid)
        for db in (self.db, self.side_db):
            if db is not None:
                try:
                    db.close()
                except sqlite3.Error:
                    pass

    # -- errors and messages

    def send_error(self, reply, e):
        token = TK_INFO if e.cls <= 10 else TK_ERROR
        reply.message(token, e.number, e.state, e.cls, e.message, e.proc, e.line)
        if token == TK_ERROR:
            self.last_error = e.number
            self.conn.record("error", number=e.number, cls=e.cls, state=e.state, message=e.message)

    def handle_error(self, e, reply, curcmd=CMD_OTHER):
        self.send_error(reply, e)
        if e.cls <= 10:
            return
        scope = e.scope
        if self.xact_abort and scope == "statement" and not getattr(e, "raiserror", False):
            scope = "transaction"
        if scope == "transaction" and self.trancount > 0:
            self.trancount = 0
            self.end_transaction(False, reply)
        reply.done(self.done_token, DONE_ERROR, curcmd, 0)
        if scope != "statement":
            raise BatchEnd()

    def check_fail(self, text):
        rule = self.peer.match_fail(text)
        if rule is None:
            return
        if rule.disconnect:
            self.conn.record("disconnect", text=text[:200])
            try:
                self.conn.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            raise ConnectionClosed()
        raise injected_error(rule.number, self.conn.spid)

    # -- SQLite with T-SQL lock waits

    def sqlite_run(self, sql, params=()):
        locks = self.peer.locks
        deadline = None
        try:
            while True:
                try:
                    return self.db.execute(sql, params)
                except sqlite3.OperationalError as error:
                    if getattr(error, "sqlite_errorcode", 5) & 0xFF not in (5, 6) and "locked" not in str(error):
                        raise map_sqlite_error(error)
                if self.lock_timeout == 0:
                    raise SqlError(1222, 16, 51, "Lock request time out period exceeded.")
                now = time.monotonic()
                if deadline is None and self.lock_timeout > 0:
                    deadline = now + self.lock_timeout / 1000.0
                if deadline is not None and now >= deadline:
                    raise SqlError(1222, 16, 51, "Lock request time out period exceeded.")
                with locks.cond:
                    locks.waiting[self.sid] = LockManager.DB
                    if locks._deadlocked(self.sid, LockManager.DB):
                        raise injected_error(1205, self.conn.spid)
                    locks.cond.wait(0.01)
                self.conn.check_attention()
        except sqlite3.Error as error:
            raise map_sqlite_error(error)
        finally:
            with locks.cond:
                locks.waiting.pop(self.sid, None)

    def ensure_sqlite_txn(self):
        # Reads run on their own, on committed data (and on the session's
        # own changes once it writes); the first write of a transaction takes
        # SQLite's write lock, which the transaction's end gives back.
        if self.trancount > 0 and not self.in_sqlite_txn:
            self.sqlite_run("BEGIN IMMEDIATE")
            self.in_sqlite_txn = True
            self.peer.locks.hold_db(self.sid)

    # -- transactions

    def begin_transaction(self, reply):
        self.trancount += 1
        if self.trancount == 1:
            self.txn_desc = self.peer.next_txn()
            if self.version >= (7, 2):
                reply.add(envchange(8, self.txn_desc, b""))
        self.conn.record("txn", op="begin", trancount=self.trancount)

    def commit(self, reply):
        if self.trancount == 0:
            raise SqlError(3902, 16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        if self.trancount == 1 and self.in_sqlite_txn:
            self.sqlite_run("COMMIT")
            self.in_sqlite_txn = False
        self.trancount -= 1
        if self.trancount == 0:
            self.end_transaction(True, reply)
        else:
            self.conn.record("txn", op="commit", trancount=self.trancount)

    def rollback(self, reply):
        if self.trancount == 0:
            raise SqlError(3903, 16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        self.trancount = 0
        self.end_transaction(False, reply)

    def end_transaction(self, commit, reply):
        if self.in_sqlite_txn:
            try:
                self.db.execute("ROLLBACK")
            except sqlite3.Error:
                pass
            self.in_sqlite_txn = False
        self.peer.locks.free_db(self.sid)
        self.peer.locks.release_owner(self.sid, "transaction")
        if self.version >= (7, 2) and reply is not None:
            reply.add(envchange(9 if commit else 10, b"", self.txn_desc))
        self.txn_desc = b"\x00" * 8
        self.conn.record("txn", op="commit" if commit else "rollback", trancount=0)

    def implicit_begin(self, reply):
        if self.implicit and self.trancount == 0:
            self.begin_transaction(reply)

    def on_attention(self):
        if self.xact_abort and self.trancount > 0:
            self.trancount = 0
            self.end_transaction(False, None)

    # -- variables and expressions

    def global_var(self, name):
        values = {"TRANCOUNT": self.trancount, "SPID": self.conn.spid, "VERSION": VERSION_TEXT,
                  "ROWCOUNT": self.rowcount, "ERROR": self.last_error, "IDENTITY": self.identity,
                  "LOCK_TIMEOUT": self.lock_timeout, "SERVERNAME": SERVER_NAME, "SERVICENAME": "MSSQLSERVER",
                  "LANGUAGE": "us_english", "TEXTSIZE": self.textsize, "OPTIONS": 0, "NESTLEVEL": 0,
                  "PROCID": 0, "FETCH_STATUS": -1, "MAX_PRECISION": 38, "DATEFIRST": 7, "LANGID": 0,
                  "MICROSOFTVERSION": 0x0F0007D0}
        if name not in values:
            raise SqlError(137, 15, 2, 'Must declare the scalar variable "@@%s".' % name)
        return values[name]

    def get_var(self, name):
        key = name.lower()
        if key not in self.vars:
            raise SqlError(137, 15, 2, 'Must declare the scalar variable "%s".' % name)
        return self.vars[key]

    def substitute(self, a, b, compile_only=False):
        """The text of tokens [a, b) for SQLite: variables bound as
        parameters, T-SQL functions and forms replaced."""
        t = self.tokens
        text = self.text
        out = []
        params = []
        last = t[a].start
        limit = None
        i = a
        while i < b:
            tok = t[i]
            rep = None
            skip_to = i + 1
            kind = tok.kind
            if kind == "var":
                if tok.text.startswith("@@"):
                    rep = sql_literal(self.global_var(tok.text[2:].upper()))
                else:
                    rep = "?"
                    params.append(None if compile_only else self.get_var(tok.text))
            elif kind == "nstr":
                rep = tok.text[1:]
            elif kind == "word":
                u = tok.up
                nxt = t[i + 1] if i + 1 < b else None
                if nxt is not None and nxt.kind == "op" and nxt.text == "(":
                    closes = i + 2 < b and t[i + 2].kind == "op" and t[i + 2].text == ")"
                    if closes:
                        simple = {"GETDATE": "datetime('now','localtime')",
                                  "SYSDATETIME": "datetime('now','localtime')",
                                  "GETUTCDATE": "datetime('now')", "SYSUTCDATETIME": "datetime('now')",
                                  "SCOPE_IDENTITY": "last_insert_rowid()", "NEWID": "lower(hex(randomblob(16)))",
                                  "DB_NAME": sql_literal(self.database),
                                  "SUSER_SNAME": sql_literal(self.login["user"]),
                                  "SUSER_NAME": sql_literal(self.login["user"]),
                                  "USER_NAME": sql_literal("dbo"), "HOST_NAME": sql_literal(self.login["host"]),
                                  "APP_NAME": sql_literal(self.login["app"]),
                                  "XACT_STATE": str(1 if self.trancount else 0)}
                        if u in simple:
                            rep = simple[u]
                            skip_to = i + 3
                    if rep is None:
                        rep = {"ISNULL": "IFNULL", "LEN": "LENGTH", "DATALENGTH": "LENGTH"}.get(u)
                elif u == "TOP" and i > a and t[i - 1].up in ("SELECT", "DISTINCT", "ALL"):
                    if nxt is not None and nxt.kind == "num":
                        limit = nxt.text
                        rep = ""
                        skip_to = i + 2
                    elif nxt is not None and nxt.text == "(" and i + 3 < b and t[i + 3].text == ")":
                        limit = t[i + 2].text
                        if t[i + 2].kind == "var":
                            limit = str(int(self.get_var(t[i + 2].text) or 0)) if not compile_only else "1"
                        rep = ""
                        skip_to = i + 4
                elif u == "WITH" and nxt is not None and nxt.text == "(" and i + 2 < b and \
                        t[i + 2].up in TABLE_HINTS:
                    j = i + 2
                    while j < b and t[j].text != ")":
                        j += 1
                    rep = ""
                    skip_to = j + 1
            elif kind == "op" and tok.text == "(" and i + 2 < b and t[i + 1].up in TABLE_HINTS and \
                    t[i + 2].text == ")" and i > a and t[i - 1].kind in ("word", "bid", "qid"):
                rep = ""
                skip_to = i + 3
            if rep is not None:
                out.append(text[last:tok.start])
                out.append(rep)
                last = t[skip_to - 1].end
            i = skip_to
        out.append(text[last:t[b - 1].end])
        sql = "".join(out)
        if limit is not None:
            sql += " LIMIT " + limit
        return sql, params

    def literal(self, a, b):
        """A value written as one token (or a signed number); None if the
        range is an expression."""
        t = self.tokens
        if b - a == 1:
            tok = t[a]
            if tok.kind in ("str", "nstr"):
                return True, unquote(tok)
            if tok.kind == "num":
                return True, float(tok.text) if ("." in tok.text or "e" in tok.text.lower()) else int(tok.text)
            if tok.kind == "var":
                if tok.text.startswith("@@"):
                    return True, self.global_var(tok.up[2:].upper())
                return True, self.get_var(tok.text)
            if tok.kind == "word" and tok.up == "NULL":
                return True, None
            if tok.kind == "hex":
                return True, bytes.fromhex(tok.text[2:])
        if b - a == 2 and t[a].text in ("-", "+") and t[a + 1].kind == "num":
            ok, value = self.literal(a + 1, b)
            return True, -value if t[a].text == "-" else value
        return False, None

    def query_value(self, sql, params):
        row = self.sqlite_run(sql, params).fetchone()
        return row[0] if row else None

    def eval_expr(self, a, b):
        ok, value = self.literal(a, b)
        if ok:
            return value
        sql, params = self.substitute(a, b)
        return self.query_value("SELECT " + sql, params)

    def eval_cond(self, a, b, reply):
        t = self.tokens
        if b - a == 3 and t[a + 1].kind == "op" and t[a + 1].text in ("<", ">", "<=", ">=", "=", "<>", "!="):
            ok1, left = self.literal(a, a + 1)
            ok2, right = self.literal(a + 2, b)
            if ok1 and ok2 and type(left) in (int, float) and type(right) in (int, float):
                op = t[a + 1].text
                return {"<": left < right, ">": left > right, "<=": left <= right, ">=": left >= right,
                        "=": left == right, "<>": left != right, "!=": left != right}[op]
        sql, params = self.substitute(a, b)
        if any(tok.up == "FROM" for tok in t[a:b]):
            self.implicit_begin(reply)
        return bool(self.query_value("SELECT CASE WHEN " + sql + " THEN 1 ELSE 0 END", params))

    # -- batches

    def on_batch(self, payload, reply):
        text = decode_ucs2(payload[self.conn.skip_all_headers(payload):])
        self.conn.record("batch", True, sql=text)
        self.run_batch(text, reply, False, {})

    def run_batch(self, text, reply, in_proc, variables):
        saved = (self.tokens, self.text, self.done_token, self.vars)
        self.done_token = TK_DONEINPROC if in_proc else TK_DONE
        try:
            try:
                tokens = lex(text)
                self.tokens, self.text, self.vars = tokens, text, dict(variables)
                nodes = Parser(tokens).batch()
                self.precompile(nodes)
            except CompileError as e:
                self.send_error(reply, e)
                reply.done(self.done_token, DONE_ERROR, CMD_OTHER, 0)
                return
            try:
                for node in nodes:
                    self.exec_node(node, reply)
            except BatchEnd:
                pass
        finally:
            self.tokens, self.text, self.done_token, self.vars = saved

    def precompile(self, nodes):
        for node in nodes:
            kind = node[0]
            if kind == "block":
                self.precompile(node[1])
            elif kind == "if":
                self.precompile([n for n in (node[3], node[4]) if n is not None])
            elif kind == "sql":
                try:
                    sql, params = self.substitute(node[2], node[3], compile_only=True)
                    self.db.execute("EXPLAIN " + sql, params).fetchall()
                except SqlError:
                    pass
                except sqlite3.Error as error:
                    mapped = map_sqlite_error(error)
                    if mapped.number == 102:
                        raise CompileError(102, mapped.message)

    def node_text(self, node):
        kind = node[0]
        t = self.tokens
        if kind == "sql":
            return self.text[t[node[2]].start:t[node[3] - 1].end]
        return kind

    def exec_node(self, node, reply):
        kind = node[0]
        if kind == "block":
            for child in node[1]:
                self.exec_node(child, reply)
            return
        if kind == "if":
            try:
                truth = self.eval_cond(node[1], node[2], reply)
            except SqlError as e:
                self.handle_error(e, reply)
                return
            branch = node[3] if truth else node[4]
            if branch is not None:
                self.exec_node(branch, reply)
            return
        if kind == "return":
            raise BatchEnd()
        curcmd = CMD_OTHER
        try:
            self.check_fail(self.statement_text(node))
            getattr(self, "do_" + kind)(node, reply)
            self.last_error = 0
        except SqlError as e:
            self.handle_error(e, reply, curcmd)

    def statement_text(self, node):
        t = self.tokens
        kind = node[0]
        if kind == "sql":
            return self.text[t[node[2]].start:t[node[3] - 1].end]
        names = {"begin_tran": "BEGIN TRANSACTION", "commit": "COMMIT TRANSACTION",
                 "rollback": "ROLLBACK TRANSACTION"}
        if kind in names:
            return names[kind]
        if kind == "exec":
            return "EXEC " + node[2] + " " + " ".join(
                self.text[t[a].start:t[b - 1].end] for _, a, b, _ in node[3])
        if kind in ("set", "print"):
            return ("SET " if kind == "set" else "PRINT ") + self.text[t[node[1]].start:t[node[2] - 1].end]
        if kind == "setvar":
            return "SET %s %s %s" % (node[1], node[2], self.text[t[node[3]].start:t[node[4] - 1].end])
        if kind == "declare":
            return "DECLARE " + ", ".join(item[0] for item in node[1])
        if kind == "raiserror":
            return "RAISERROR(" + ", ".join(self.text[t[a].start:t[b - 1].end] for a, b in node[1]) + ")"
        return kind.upper()

    # -- statements

    def do_sql(self, node, reply):
        _, u, a, b = node
        t = self.tokens
        if u == "SELECT" and b - a > 3 and t[a + 1].kind == "var" and t[a + 2].kind == "op" and \
                t[a + 2].text == "=" and not t[a + 1].text.startswith("@@"):
            return self.select_assign(node, reply)
        if u == "TRUNCATE":
            sql = "DELETE FROM " + self.substitute(a + 2, b)[0]
            params = []
        else:
            sql, params = self.substitute(a, b)
        writes = u != "SELECT"
        if writes or any(tok.up == "FROM" for tok in t[a:b]):
            self.implicit_begin(reply)
        if writes:
            self.ensure_sqlite_txn()
        if u == "SELECT":
            self.send_select(sql, params, reply)
            return
        cur = self.sqlite_run(sql, params)
        count = cur.rowcount
        if u == "INSERT":
            self.identity = cur.lastrowid
        cur.close()
        curcmd = {"INSERT": CMD_INSERT, "UPDATE": CMD_UPDATE, "DELETE": CMD_DELETE, "TRUNCATE": CMD_DELETE}.get(
            u, CMD_OTHER)
        if count >= 0 and curcmd != CMD_OTHER:
            self.rowcount = count
            reply.done(self.done_token, 0 if self.nocount else DONE_COUNT, curcmd, count)
        else:
            self.rowcount = 0
            reply.done(self.done_token, 0, curcmd, 0)

    def select_assign(self, node, reply):
        _, u, a, b = node
        name = self.tokens[a + 1].text
        sql, params = self.substitute(a + 3, b)
        if any(tok.up == "FROM" for tok in self.tokens[a:b]):
            self.implicit_begin(reply)
        rows = self.sqlite_run("SELECT " + sql, params).fetchall()
        if rows:
            self.get_var(name)
            self.vars[name.lower()] = rows[-1][0]
        self.rowcount = len(rows)
        reply.done(self.done_token, 0 if self.nocount else DONE_COUNT, CMD_SELECT, len(rows))

    def declared_types(self, sql, params, exhausted):
        key = re.sub(r"\b\d+\b", "0", sql)
        if key in self.decl_cache:
            return self.decl_cache[key]
        decls = None
        if "?" not in sql:
            db = self.db
            if not exhausted:
                if self.side_db is None:
                    try:
                        self.side_db = sqlite3.connect(self.conn.options.db, isolation_level=None,
                                                       check_same_thread=False, timeout=1)
                    except sqlite3.Error:
                        return None
                db = self.side_db
            try:
                db.execute('CREATE TEMP VIEW "_peer_declared" AS ' + sql)
                try:
                    decls = [row[2] for row in db.execute('PRAGMA temp.table_info("_peer_declared")')]
                finally:
                    db.execute('DROP VIEW temp."_peer_declared"')
            except sqlite3.Error:
                decls = None
        if len(self.decl_cache) > 1000:
            self.decl_cache.clear()
        self.decl_cache[key] = decls
        return decls

    def columns_for(self, cur, rows, complete, sql, params):
        names = [d[0] for d in cur.description]
        decls = None
        if not rows or any(all(row[i] is None for row in rows) for i in range(len(names))):
            decls = self.declared_types(sql, params, complete)
        return choose_columns(names, decls, rows, complete, self.version)

    def send_select(self, sql, params, reply):
        cache_key = None
        if not self.in_sqlite_txn:
            cache_key = (sql, tuple(params), self.peer.data_version(), self.version)
            hit = self.peer.cache.get(cache_key)
            if hit is not None:
                chunks, count, _ = hit
                reply.add_chunks(chunks)
                self.rowcount = count
                reply.done(self.done_token, 0 if self.nocount else DONE_COUNT, CMD_SELECT, count)
                return
        cur = self.sqlite_run(sql, params)
        try:
            if cur.description is None:
                cur.close()
                reply.done(self.done_token, 0, CMD_SELECT, 0)
                return
            rows = cur.fetchmany(LOOKAHEAD)
            complete = len(rows) < LOOKAHEAD
            columns = self.columns_for(cur, rows, complete, sql, params)
            meta = colmetadata(columns, self.version)
            reply.add(meta)
            chunks = [meta] if cache_key is not None else None
            size = len(meta)
            count = 0
            while rows:
                try:
                    chunk = encode_rows(columns, rows, self.nbc)
                except Overflow as overflow:
                    # The rows before the one that does not fit go out first.
                    for i in range(len(rows)):
                        try:
                            encode_row_slow(columns, rows[i], self.nbc)
                        except Overflow:
                            break
                    reply.add(encode_rows(columns, rows[:i], self.nbc))
                    raise SqlError(8115, 16, 2, str(overflow))
                reply.add(chunk)
                count += len(rows)
                if chunks is not None:
                    chunks.append(chunk)
                    size += len(chunk)
                if complete:
                    break
                rows = cur.fetchmany(8192)
                complete = len(rows) < 8192
        finally:
            cur.close()
        self.rowcount = count
        reply.done(self.done_token, 0 if self.nocount else DONE_COUNT, CMD_SELECT, count)
        if chunks is not None:
            self.peer.cache.put(cache_key, chunks, count, size)

    def do_set(self, node, reply):
        _, a, b = node
        t = self.tokens[a:b]
        names = []
        i = 0
        while i < len(t) and t[i].kind == "word":
            names.append(t[i].up)
            i += 1
            if i < len(t) and t[i].kind == "op" and t[i].text == ",":
                i += 1
                continue
            break
        value_toks = t[i:]
        value = " ".join(tok.up for tok in value_toks)
        first = names[0] if names else ""
        if first not in SET_OPTIONS:
            raise SqlError(195, 15, 10, "'%s' is not a recognized SET option." % (t[0].text if t else ""))

        def flag():
            if value not in ("ON", "OFF"):
                raise SqlError(102, 15, 1, "Incorrect syntax near '%s'." % (value or first))
            return value == "ON"

        def number():
            ok, v = self.literal(a + i, b)
            if not ok or not isinstance(v, int):
                raise SqlError(102, 15, 1, "Incorrect syntax near '%s'." % (value or first))
            return v

        if first == "NOCOUNT":
            self.nocount = flag()
        elif first == "XACT_ABORT":
            self.xact_abort = flag()
        elif first == "IMPLICIT_TRANSACTIONS":
            self.implicit = flag()
        elif first == "LOCK_TIMEOUT":
            self.lock_timeout = number()
            if self.lock_timeout < -1:
                self.lock_timeout = -1
        elif first == "TEXTSIZE":
            self.textsize = number()
        elif first == "ANSI_DEFAULTS" and flag():
            self.implicit = True

    def do_setvar(self, node, reply):
        _, name, op, a, b = node
        current = self.get_var(name)
        value = self.eval_expr(a, b)
        if op != "=":
            if current is None or value is None:
                value = None
            elif op == "+=":
                value = current + value
            elif op == "-=":
                value = current - value
            elif op == "*=":
                value = current * value
            else:
                value = current / value
        self.vars[name.lower()] = value

    def do_declare(self, node, reply):
        for name, type_name, expr in node[1]:
            value = None
            if expr is not None:
                value = self.eval_expr(*expr)
                if value is not None and "INT" in type_name:
                    value = int(value)
            self.vars[name.lower()] = value

    def do_begin_tran(self, node, reply):
        self.implicit_begin(reply)
        self.begin_transaction(reply)
        reply.done(self.done_token, 0, CMD_BEGIN, 0)

    def do_commit(self, node, reply):
        self.commit(reply)
        reply.done(self.done_token, 0, CMD_COMMIT, 0)

    def do_rollback(self, node, reply):
        self.rollback(reply)
        reply.done(self.done_token, 0, CMD_ROLLBACK, 0)

    def do_print(self, node, reply):
        value = self.eval_expr(node[1], node[2])
        reply.message(TK_INFO, 0, 1, 0, "" if value is None else as_text(value))

    def do_use(self, node, reply):
        old = self.database
        self.database = node[1]
        reply.add(envchange(1, self.database, old))
        reply.message(TK_INFO, 5701, 1, 0, "Changed database context to '%s'." % self.database)
        reply.done(self.done_token, 0, CMD_OTHER, 0)

    def do_waitfor(self, node, reply):
        _, kind, index = node
        ok, value = self.literal(index, index + 1)
        if not ok or not isinstance(value, str):
            raise SqlError(102, 15, 1, "Incorrect syntax near 'WAITFOR'.")
        seconds = parse_delay(value)
        if kind == "TIME":
            now = datetime.datetime.now()
            target = now.replace(hour=0, minute=0, second=0, microsecond=0) + datetime.timedelta(seconds=seconds)
            if target < now:
                target += datetime.timedelta(days=1)
            seconds = (target - now).total_seconds()
        self.sleep(seconds)
        reply.done(self.done_token, 0, CMD_OTHER, 0)

    def sleep(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(left, 0.02))
            self.conn.check_attention()

    def do_raiserror(self, node, reply):
        args, options = node[1], node[2]
        values = [self.eval_expr(a, b) for a, b in args]
        msg, severity, state = values[0], values[1], values[2]
        if isinstance(msg, int):
            number = msg
            text = ("Error %d, severity %d, state %d was raised, but no message with that error number was "
                    "found in sys.messages." % (msg, severity, state))
        else:
            number = 50000
            text = self.format_message(as_text(msg), values[3:])
        severity = int(severity or 0)
        state = int(state or 1)
        error = SqlError(number, max(0, min(severity, 25)), max(0, min(state, 255)), text)
        error.raiserror = True
        if severity <= 10:
            self.send_error(reply, error)
            return
        raise error

    @staticmethod
    def format_message(text, args):
        args = list(args)

        def one(m):
            directive = m.group(0)
            if directive == "%%":
                return "%"
            value = args.pop(0) if args else None
            if value is None:
                return "(null)"
            if directive[-1] in "dixXuo" and not isinstance(value, str):
                return str(int(value))
            return as_text(value)

        return re.sub(r"%%|%[-+ #0]*\d*(?:\.\d+)?(?:h|l)?[dioxXsu]", one, text)

    def do_exec(self, node, reply):
        _, ret, name, args = node
        values = []
        for pname, a, b, output in args:
            tok = self.tokens[a]
            if b - a == 1 and tok.kind == "word" and tok.up not in ("NULL", "DEFAULT"):
                value = tok.text
            elif b - a == 1 and tok.kind == "word" and tok.up == "DEFAULT":
                continue
            else:
                value = self.eval_expr(a, b)
            values.append((pname, value))
        code = self.call_procedure(name, values, reply)
        if ret is not None:
            self.get_var(ret)
            self.vars[ret.lower()] = code

    # -- procedures

    def call_procedure(self, name, values, reply, rpc=False):
        """Runs a system procedure; returns its return code after adding
        RETURNSTATUS and DONEPROC to the reply."""
        lname = name.lower()
        if lname == "sp_getapplock":
            code = self.sp_getapplock(values, reply)
        elif lname == "sp_releaseapplock":
            code = self.sp_releaseapplock(values, reply)
        else:
            raise SqlError(2812, 16, 62, "Could not find stored procedure '%s'." % name)
        reply.add(return_status(code))
        reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
        return code

    @staticmethod
    def named_args(values, names):
        result = {}
        position = 0
        for pname, value in values:
            if pname:
                result[pname.lower()] = value
            else:
                if position < len(names):
                    result[names[position]] = value
                position += 1
        return result

    def sp_getapplock(self, values, reply):
        args = self.named_args(values, ["@resource", "@lockmode", "@lockowner", "@locktimeout", "@dbprincipal"])
        resource = args.get("@resource")
        mode_name = str(args.get("@lockmode") or "")
        owner_name = str(args.get("@lockowner") or "Transaction")
        timeout = args.get("@locktimeout")
        timeout = self.lock_timeout if timeout is None else int(timeout)

        def refuse(number, text, line):
            reply.message(TK_INFO, number, 1, 10, text, "sp_getapplock", line)
            self.conn.record("applock", resource=resource, mode=mode_name, owner=owner_name, result=-999)
            return -999

        mode = LockManager.MODES.get(mode_name.lower())
        if resource is None:
            return refuse(15625, "Option 'NULL' not recognized for '@Resource' parameter.", 30)
        if mode is None:
            return refuse(15625, "Option '%s' not recognized for '@LockMode' parameter." % mode_name, 34)
        owner = owner_name.lower()
        if owner not in ("transaction", "session"):
            return refuse(15625, "Option '%s' not recognized for '@LockOwner' parameter." % owner_name, 39)
        if owner == "transaction" and self.trancount == 0:
            return refuse(15626, "You attempted to acquire a transactional application lock without an active "
                          "transaction.", 52)
        if timeout < -1:
            reply.message(TK_ERROR, 1227, 2, 16, "An invalid application lock time-out was passed to xp_userlock.")
            return -999
        resource = str(resource)[:255]
        held = self.peer.applock_held
        if held is not None and held.search(resource):
            cap = self.conn.options.applock_wait_cap_ms
            wait = cap if timeout < 0 else min(timeout, cap)
            self.sleep(wait / 1000.0)
            code = -1
        else:
            code = self.peer.locks.get_applock(self.sid, resource, mode, owner, timeout, self.conn.check_attention)
        self.conn.record("applock", resource=resource, mode=mode_name, owner=owner_name, result=code)
        return code

    def sp_releaseapplock(self, values, reply):
        args = self.named_args(values, ["@resource", "@lockowner", "@dbprincipal"])
        resource = str(args.get("@resource"))
        owner = str(args.get("@lockowner") or "Transaction").lower()
        if self.peer.locks.release_applock(self.sid, resource, owner):
            self.conn.record("applock", resource=resource, owner=owner, result=0, release=1)
            return 0
        error = SqlError(1223, 16, 1, "Cannot release the application lock (Database Principal: 'public', "
                         "Resource: '%s') because it is not currently held." % resource, proc="sp_releaseapplock",
                         line=20)
        self.send_error(reply, error)
        return -999

    # -- remote procedure calls

    def on_rpc(self, payload, reply):
        r = Reader(payload, self.conn.skip_all_headers(payload))
        calls = []
        while r.left() > 0:
            n = r.u16()
            name = RPC_NAMES.get(r.u16(), "sp_unknown") if n == 0xFFFF else decode_ucs2(r.take(n * 2))
            flags = r.u16()
            params = []
            while r.left() > 0:
                if r.data[r.pos] in (0xFF, 0x80, 0xFE):
                    r.pos += 1
                    break
                pname = r.b_varchar()
                status = r.u8()
                info = read_type_info(r, self.version)
                params.append((pname, status, info, read_value(r, info)))
            calls.append((name, flags, params))
        first = True
        for name, flags, params in calls:
            self.record_rpc(name, params, first)
            first = False
            self.done_token = TK_DONEINPROC
            try:
                self.dispatch_rpc(name, flags, params, reply)
            except SqlError as e:
                self.send_error(reply, e)
                if e.scope == "transaction" and self.trancount > 0:
                    self.trancount = 0
                    self.end_transaction(False, reply)
                reply.done(TK_DONEPROC, DONE_ERROR, CMD_EXEC, 0)
            except BatchEnd:
                reply.done(TK_DONEPROC, DONE_ERROR, CMD_EXEC, 0)
            finally:
                self.done_token = TK_DONE

    def record_rpc(self, name, params, request):
        fields = {"proc": name}
        lname = name.lower()
        values = [p[3] for p in params]
        if lname in ("sp_cursoropen", "sp_executesql") and len(values) > (1 if lname == "sp_cursoropen" else 0):
            fields["sql"] = values[1 if lname == "sp_cursoropen" else 0]
        elif lname in ("sp_prepexec", "sp_prepare") and len(values) > 2:
            fields["sql"] = values[2]
        if lname == "sp_cursorfetch" and len(values) >= 2:
            fields["cursor"] = values[0]
            fields["fetch"] = FETCH_NAMES.get(values[1] or 0, str(values[1]))
            if len(values) > 2 and values[2] is not None:
                fields["rownum"] = values[2]
            if len(values) > 3 and values[3] is not None:
                fields["nrows"] = values[3]
        shown = []
        for i, (pname, status, info, value) in enumerate(params):
            label = pname or "#%d" % (i + 1)
            shown.append("%s=%s%s" % (label, short_repr(value), " OUT" if status & 1 else ""))
        fields["params"] = ", ".join(shown)
        if request:
            self.conn.record("rpc", True, **fields)
        else:
            event_trip = self.conn.trip
            self.conn.record("rpc", False, trip=event_trip, **fields)

    def rpc_variables(self, decl, values):
        names = re.findall(r"(@[A-Za-z0-9_#$@]+)", decl or "")
        variables = {}
        for i, (pname, status, info, value) in enumerate(values):
            name = pname or (names[i] if i < len(names) else "@P%d" % (i + 1))
            variables[name.lower()] = value
        for name in names:
            variables.setdefault(name.lower(), None)
        return variables

    def dispatch_rpc(self, name, flags, params, reply):
        lname = name.lower().split(".")[-1]
        values = [p[3] for p in params]
        if lname == "sp_cursoropen":
            return self.cursor_open(params, reply)
        if lname == "sp_cursorfetch":
            return self.cursor_fetch(values, flags, reply)
        if lname == "sp_cursorclose":
            handle = values[0] if values else None
            if self.cursors.pop(handle, None) is None:
                raise SqlError(16916, 16, 4, "A cursor with the name '%s' does not exist." % handle)
            reply.add(return_status(0))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        if lname == "sp_cursoroption":
            if not values or values[0] not in self.cursors:
                raise SqlError(16916, 16, 4, "A cursor with the name '%s' does not exist." %
                               (values[0] if values else None))
            reply.add(return_status(0))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        if lname == "sp_executesql":
            text = values[0] if values else ""
            decl = values[1] if len(values) > 1 else ""
            self.check_fail(text or "")
            self.run_batch(text or "", reply, True, self.rpc_variables(decl, params[2:]))
            reply.add(return_status(0))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        if lname in ("sp_prepare", "sp_prepexec"):
            decl = values[1] if len(values) > 1 else ""
            text = values[2] if len(values) > 2 else ""
            handle = self.peer.next_cursor()
            self.prepared[handle] = (text, decl)
            if lname == "sp_prepexec":
                self.check_fail(text or "")
                self.run_batch(text or "", reply, True, self.rpc_variables(decl, params[3:]))
            reply.add(return_status(0))
            reply.add(return_int(0, "", handle, self.version))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        if lname == "sp_execute":
            handle = values[0] if values else None
            if handle not in self.prepared:
                raise SqlError(8179, 16, 2, "Could not find prepared statement with handle %s." % handle)
            text, decl = self.prepared[handle]
            self.check_fail(text or "")
            self.run_batch(text or "", reply, True, self.rpc_variables(decl, params[1:]))
            reply.add(return_status(0))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        if lname == "sp_unprepare":
            self.prepared.pop(values[0] if values else None, None)
            reply.add(return_status(0))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        self.check_fail("EXEC " + name + " " + " ".join(short_repr(v) for v in values))
        self.call_procedure(name, [(p[0] or None, p[3]) for p in params], reply, rpc=True)

    def cursor_open(self, params, reply):
        values = [p[3] for p in params]
        text = values[1] if len(values) > 1 and values[1] is not None else ""
        scrollopt = values[2] if len(values) > 2 and values[2] is not None else 0
        ccopt = values[3] if len(values) > 3 and values[3] is not None else 0
        variables = {}
        if scrollopt & 0x1000 and len(values) > 5:
            variables = self.rpc_variables(values[5], params[6:])
        saved = (self.tokens, self.text, self.vars)
        try:
            try:
                tokens = lex(text)
                nodes = Parser(tokens).batch()
            except CompileError as e:
                self.send_error(reply, e)
                self.cursor_open_answer(reply, 0, scrollopt, ccopt, 0, DONE_ERROR)
                return
            self.tokens, self.text, self.vars = tokens, text, variables
            if len(nodes) == 1 and nodes[0][0] == "sql" and nodes[0][1] == "SELECT":
                node = nodes[0]
                t = tokens
                a, b = node[2], node[3]
                if not (b - a > 3 and t[a + 1].kind == "var" and t[a + 2].text == "="):
                    try:
                        self.check_fail(text)
                        self.open_static_cursor(node, scrollopt, ccopt, reply)
                    except SqlError as e:
                        self.send_error(reply, e)
                        if e.scope == "transaction" and self.trancount > 0:
                            self.trancount = 0
                            self.end_transaction(False, reply)
                        self.cursor_open_answer(reply, 0, scrollopt, ccopt, 0, DONE_ERROR)
                    return
        finally:
            self.tokens, self.text, self.vars = saved
        # Not a single SELECT: run it as a default result set, as the server does.
        reply.message(TK_INFO, 16954, 1, 10, "Executing SQL directly; no cursor.")
        self.run_batch(text, reply, True, variables)
        self.cursor_open_answer(reply, 0, scrollopt, ccopt, 0, 0)

    def cursor_open_answer(self, reply, handle, scrollopt, ccopt, rows, status):
        reply.add(return_status(0 if not status else 1))
        reply.add(return_int(0, "", handle, self.version))
        reply.add(return_int(2, "", scrollopt & 0xFFF, self.version))
        reply.add(return_int(3, "", ccopt & 0xFFF if ccopt & 0xFFF else 1, self.version))
        reply.add(return_int(4, "", rows, self.version))
        reply.done(TK_DONEPROC, status, CMD_EXEC, 0)

    def open_static_cursor(self, node, scrollopt, ccopt, reply):
        sql, params = self.substitute(node[2], node[3])
        if any(tok.up == "FROM" for tok in self.tokens[node[2]:node[3]]):
            self.implicit_begin(reply)
        cur = self.sqlite_run(sql, params)
        try:
            rows = cur.fetchall()
        finally:
            cur.close()
        columns = self.columns_for(cur, rows, True, sql, params)
        for row in rows:
            for column, value in zip(columns, row):
                if value is not None:
                    try:
                        encode_value(column, value)
                    except Overflow as overflow:
                        raise SqlError(8115, 16, 2, str(overflow))
        handle = self.peer.next_cursor()
        self.cursors[handle] = CursorState(columns, rows)
        reply.add(colmetadata(columns, self.version))
        self.rowcount = len(rows)
        reply.done(TK_DONEINPROC, 0 if self.nocount else DONE_COUNT, CMD_SELECT, len(rows))
        kind = scrollopt & 0xF
        accepted = (scrollopt & ~0xF) | (0x8 if kind in (0x1, 0x2, 0x8) else kind)
        self.cursor_open_answer(reply, handle, accepted, ccopt, len(rows), 0)

    def cursor_fetch(self, values, flags, reply):
        handle = values[0] if values else None
        cursor = self.cursors.get(handle)
        if cursor is None:
            raise SqlError(16916, 16, 4, "A cursor with the name '%s' does not exist." % handle)
        fetch = values[1] if len(values) > 1 and values[1] is not None else 2
        rownum = values[2] if len(values) > 2 and values[2] is not None else 0
        nrows = values[3] if len(values) > 3 and values[3] is not None else 20
        total = len(cursor.rows)
        if fetch & 0x100:
            if cursor.start == 0:
                position = 0
            elif cursor.start > total:
                position = -1
            else:
                position = cursor.start
            reply.add(return_status(0))
            reply.add(return_int(2, "", position, self.version))
            reply.add(return_int(3, "", total, self.version))
            reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)
            return
        nrows = max(nrows, 0)
        kind = 0x04 if fetch & 0x200 else 0x80 if fetch & 0x80 else fetch & 0x3F
        start = cursor.start
        if kind == 0x01:
            start = 1 if nrows else 0
        elif kind == 0x02:
            start = 1 if cursor.start <= 0 else cursor.start + max(cursor.count, 1) if cursor.start <= total \
                else total + 1
        elif kind == 0x04:
            if cursor.start > total:
                start = max(total - nrows + 1, 1) if total else 0
            elif cursor.start <= 1:
                start = 0
            elif cursor.start <= nrows and not fetch & 0x200:
                start = 1
            else:
                start = cursor.start - nrows
        elif kind == 0x08:
            start = total - nrows + 1 if nrows else total + 1
            if start < 1:
                start = 1
        elif kind == 0x10:
            if rownum > 0:
                start = rownum
            elif rownum < 0:
                start = total + rownum + 1
                if start < 1:
                    start = 1 if -rownum <= nrows and total else 0
            else:
                start = 0
        elif kind == 0x20:
            base = cursor.start if cursor.start > 0 else 0
            start = base + rownum
        elif kind == 0x80:
            start = cursor.start
        if start < 1 or total == 0 and start > 0:
            rows = []
            start = 0 if start < 1 else total + 1
        elif start > total:
            rows = []
            start = total + 1
        else:
            rows = cursor.rows[start - 1:start - 1 + nrows]
        cursor.start = start
        cursor.count = len(rows)
        reply.add(b"\x81\xff\xff" if flags & 0x02 else colmetadata(cursor.columns, self.version))
        reply.add(encode_rows(cursor.columns, rows, self.nbc))
        self.rowcount = len(rows)
        reply.done(TK_DONEINPROC, DONE_COUNT, CMD_SELECT, len(rows))
        reply.add(return_status(0))
        reply.done(TK_DONEPROC, 0, CMD_EXEC, 0)

    # -- transaction manager requests

    def on_tm(self, payload, reply):
        r = Reader(payload, self.conn.skip_all_headers(payload))
        kind = r.u16()
        begin_new = 0
        if kind == 5:
            r.u8()
            name = "begin"
        elif kind in (7, 8):
            r.take(r.u8())
            flags = r.u8() if r.left() else 0
            begin_new = flags & 1
            name = "commit" if kind == 7 else "rollback"
        else:
            name = "type%d" % kind
        self.conn.record("tm", True, request=name, begin_new=begin_new)
        curcmd = {"begin": CMD_BEGIN, "commit": CMD_COMMIT, "rollback": CMD_ROLLBACK}.get(name, CMD_OTHER)
        try:
            self.check_fail({"begin": "BEGIN TRANSACTION", "commit": "COMMIT TRANSACTION",
                             "rollback": "ROLLBACK TRANSACTION"}.get(name, name))
            if self.conn.options.manual_commit_as_implicit and name in ("begin", "commit", "rollback"):
                # As a driver that implements manual commit with implicit
                # transactions has it: begin is SET IMPLICIT_TRANSACTIONS ON,
                # commit and rollback end an open transaction only, and the
                # return to autocommit switches implicit transactions off.
                if name == "begin":
                    self.implicit = True
                elif self.trancount > 0:
                    self.commit(reply) if name == "commit" else self.rollback(reply)
                if name != "begin" and not begin_new:
                    self.implicit = False
            elif name == "begin":
                self.implicit_begin(reply)
                self.begin_transaction(reply)
            elif name == "commit":
                self.commit(reply)
            elif name == "rollback":
                self.rollback(reply)
            else:
                raise SqlError(8509, 16, 1, "Transaction manager request %d is not supported." % kind)
            if begin_new and not self.conn.options.manual_commit_as_implicit:
                self.begin_transaction(reply)
            reply.done(TK_DONE, 0, curcmd, 0)
        except SqlError as e:
            self.send_error(reply, e)
            if e.scope == "transaction" and self.trancount > 0:
                self.trancount = 0
                self.end_transaction(False, reply)
            reply.done(TK_DONE, DONE_ERROR, curcmd, 0)


# ---------------------------------------------------------------------------
# Listening


def main():
    parser = argparse.ArgumentParser(description="TDS 7.x test peer over a SQLite database (not a server).")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--ready-file", help="written with the port once listening")
    parser.add_argument("--db", required=True, help="SQLite database file to serve")
    parser.add_argument("--record", help="JSON-lines record of what clients sent")
    parser.add_argument("--encryption", default="not-supported", choices=sorted(ENCRYPTION_CODES))
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--fault", choices=["close", "silent", "garbage", "refuse-login", "no-database"])
    parser.add_argument("--fail", action="append", default=[], metavar="REGEX=NUMBER",
                        help="a statement whose text REGEX finds (without regard to case) fails with error NUMBER; "
                             "transaction manager requests read as BEGIN/COMMIT/ROLLBACK TRANSACTION; 1205 makes the "
                             "session a deadlock victim; 'disconnect' drops the link instead")
    parser.add_argument("--fail-count", type=int, default=-1, help="times each --fail fires (default: always)")
    parser.add_argument("--applock-held", metavar="REGEX", help="application locks held by an unseen session")
    parser.add_argument("--applock-wait-cap-ms", type=int, default=200)
    parser.add_argument("--implicit-transactions", action="store_true")
    parser.add_argument("--manual-commit-as-implicit", action="store_true",
                        help="take transaction-manager requests as a driver that implements manual commit with "
                             "SET IMPLICIT_TRANSACTIONS ON would send them")
    parser.add_argument("--delay-ms", type=int, default=0, help="pause before every reply")
    options = parser.parse_args()

    # Readers then never hold up another session's commit: SQLite locks the
    # whole database where the real server locks rows.
    try:
        setup = sqlite3.connect(options.db, isolation_level=None, timeout=5)
        setup.execute("PRAGMA journal_mode=WAL")
        setup.close()
    except sqlite3.Error as error:
        sys.stderr.write("cannot switch %s to WAL: %s\n" % (options.db, error))
    peer = Peer(options)

    def stop(signum, frame):
        peer.recorder.hold()
        os._exit(0)

    # SIGUSR1 prints every thread's stack to the log: what a hung peer waits for.
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(64)
    port = listener.getsockname()[1]
    if options.ready_file:
        temp = options.ready_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % port)
        os.rename(temp, options.ready_file)
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(peer, sock)
        threading.Thread(target=connection.serve, daemon=True).start()


if __name__ == "__main__":
    main()
