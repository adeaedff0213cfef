"""Seeded random calls against random faulty replies, or against a bus that has
stopped reading, as a standalone run.

Every call must end in a value or in one of the documented exceptions; every
frame the module puts on the bus must be well formed; and after every call the
controller must still answer a clean ping. Each class must also have carried
out every kind of call at least once (single and sync reads and writes, and on
the vantor boards a write of Pid objects and a read of a dict), so that a run
cannot pass by refusing everything. A lock left held would hang rather
than fail, so the run arms faulthandler to dump and exit, and the test that
starts it bounds it with a time-out as well.

    python tests/random/fault_run.py --seed 1 --calls 300
"""
import argparse
import faulthandler
import math
import random
import sys
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))   # the tests' model registry

import kestrix  # noqa: E402
from models import MODELS  # noqa: E402
from virtual_bus import VirtualBus  # noqa: E402
from virtual_bus.protocol import (CODECS, FRAME, WRITE, BadFrame, crc16, hexstr, stuff,  # noqa: E402
                                  unhex, unstuff)

ONE_BYTE_HEADER = False  # set per class while it runs
PROTOCOL = "2"

# AttributeError: a per-motor value without one of its fields.
DOCUMENTED = (TypeError, OverflowError, ValueError, RuntimeError, OSError, AttributeError)
INSTRUCTIONS = {0x01, 0x02, 0x03, 0x06, 0x08, 0x82, 0x83}
IDS = (1, 2, 3)
TIMEOUT = 0.2  # generous: the bus is a Python process that a loaded machine may stall

def pid_source(model):
    """Where a read of the model finds Pid objects: (method, address, size), or None."""
    for reg in model.table:
        if reg.readable and "Pid" in reg.wire:
            return f"read_{reg.name}", reg.addr, reg.size
    return None


# Every class the module builds, with the protocol its bus speaks, the registers by number of
# its devices (None for a flat table), and where a read finds Pid objects to gather first.
CLASSES = [(m.class_name, m.protocol, m.registers, pid_source(m)) for m in MODELS]
# A signalling NaN and a NaN with a payload among the gains.
SEED_GAINS = bytes.fromhex("01 00 80 7F 45 23 C1 FF 00 00 80 3F")

# Values only a read can make (Pid objects), gathered per class as the run goes; writes of
# such registers take one of them most of the time and garbage otherwise.
RECORDS = []

INTS = [0, 1, 2, 3, 7, 100, 254, 255, 256, -1, 65535, 65536, -32768, 32767, 2**31 - 1, -2**31,
        2**32 - 1, 2**32, 2**63, -2**70]
FLOATS = [0.0, -0.0, 1.0, -1.0, math.pi, 1e10, -1e10, math.inf, -math.inf, math.nan, 0.998]
OTHERS = [None, "1", b"\x01", (1,), [1], object()]


def scalar(rng):
    pick = rng.random()
    if pick < 0.55:
        return rng.choice(INTS)
    if pick < 0.8:
        return rng.choice(FLOATS)
    if pick < 0.92:
        return rng.choice([True, False])
    return rng.choice(OTHERS)


def id_value(rng):
    value = rng.choice(IDS) if rng.random() < 0.8 else scalar(rng)
    # On the 1.0 family an id of 255 repeats the header byte, and the bus cannot
    # tell such a frame from line noise; it is sent as asked all the same.
    return 254 if value == 255 and ONE_BYTE_HEADER else value


def int_list(rng, element, longest=5):
    if rng.random() < 0.05:
        return rng.choice([None, (1, 2), "12", 3])
    return [element(rng) for _ in range(rng.randint(0, longest))]


def row(rng):
    n = rng.choice([0, 1, 2, 4, 4, 300])
    kind = rng.random()
    data = [rng.randint(0, 255) for _ in range(n)]
    if kind < 0.2:
        return bytes(data)
    if kind < 0.3:
        return tuple(data)
    if kind < 0.35:
        return rng.choice(["abc", 5, None, [256]])
    return data


def record_value(rng):
    if RECORDS and rng.random() < 0.75:
        return rng.choice(RECORDS)
    return rng.choice([scalar(rng), {"p_gain": 1.0}, (1.0, 0.5, 0.25), type(RECORDS[0])
                       if RECORDS else None])


# The fields of every per-motor or per-disk value of the vantor boards; an object carrying all
# of them serves any such register, since a write looks up only its own record's fields.
UNIT_FIELDS = ("top", "middle", "bottom", "motor_a", "motor_b")


def per_unit(element):
    """Values for a register of one value per motor or disk: mostly an object with the fields
    of the right kind, sometimes with one field wrong or missing, or a dict."""
    def make(rng):
        fields = {m: element(rng) for m in UNIT_FIELDS}
        pick = rng.random()
        if pick < 0.04:
            fields[rng.choice(UNIT_FIELDS)] = scalar(rng)
        elif pick < 0.07:
            del fields[rng.choice(UNIT_FIELDS)]
        elif pick < 0.1:
            return fields
        return types.SimpleNamespace(**fields)
    return make


ELEMENTS = {"f32": lambda r: r.choice([r.uniform(-1e3, 1e3)] + FLOATS),
            "i16": lambda r: r.choice([r.randint(-32768, 32767)] * 8 + [40000, -32769]),
            "bool": lambda r: r.random() < 0.5,
            "Pid": lambda r: r.choice(RECORDS) if RECORDS else None}


def value_maker(cls, name):
    """How to make a value for a write, from the type word of its docstring: a word such as
    "MotorValue::<Pid>" or "DiskValue::<f32>" names a per-unit value and its element."""
    doc = getattr(cls, name).__doc__ or ""
    word = doc.rpartition("type: ")[2].rstrip(")")
    if "::<" in word:
        return per_unit(ELEMENTS[word.split("::<")[1].rstrip(">")])
    return record_value if name.endswith("_pid") else scalar


def arguments(rng, cls, name, signature):
    """Arguments for a method, mostly sound, sometimes wrong in type, range or count."""
    params = [p.strip().split("=")[0] for p in signature.strip("()").split(",")][1:]
    value = value_maker(cls, name)
    args = []
    for p in params:
        if p == "id":
            args.append(id_value(rng))
        elif p == "ids":
            args.append(int_list(rng, id_value))
        elif p in ("addr", "length"):
            args.append(rng.randint(0, 255) if rng.random() < 0.9 else scalar(rng))
        elif p == "value":
            args.append(value(rng))
        elif p == "values":
            ids = args[-1] if args and isinstance(args[-1], list) else []
            if rng.random() < 0.5:
                args.append(int_list(rng, value, longest=6))
            else:
                # One kind throughout and enough of them, so that sync writes also go out.
                same = rng.choice([lambda r: r.randint(0, 1), lambda r: r.uniform(-1.0, 1.0),
                                   lambda r: r.random() < 0.5, value, value])
                args.append([same(rng) for _ in range(len(ids) + rng.randint(0, 1))])
        elif p == "data" and name == "write_raw_data":
            args.append(int_list(rng, lambda r: r.randint(0, 255), longest=rng.choice([4, 300, 70000])))
        elif p == "data":
            args.append([row(rng) for _ in range(rng.randint(0, 4))])
        else:  # the factory-reset flags
            args.append(rng.choice([True, False, 1, None]))
    if rng.random() < 0.03:
        args.append(1)
    elif rng.random() < 0.03 and args:
        args.pop()
    return args


def inject_fault(rng, bus):
    pick = rng.random()
    target = rng.choice(IDS + (None,))
    count = rng.randint(1, 2)
    if pick < 0.35:
        return
    if pick < 0.45:
        bus.stale(bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 40))))
        return
    if pick < 0.47:
        bus.stop_reading()
        return STOPPED_READING
    kind = rng.choice(["silence", "bad_checksum", "wrong_id", "bad_header", "truncated",
                       "param_count", "error_byte", "raw"])
    opts = {}
    if kind == "wrong_id":
        opts["reply_id"] = rng.randint(0, 255)
    elif kind == "truncated":
        opts["n"] = rng.randint(1, 12)
    elif kind == "param_count":
        # Header bytes among them, so that 2.0 replies come stuffed.
        opts["params"] = bytes(rng.choice([0xFF, 0xFD, rng.randint(0, 255)])
                               for _ in range(rng.choice([0, 1, 2, 3, 5, 8])))
    elif kind == "error_byte":
        opts["value"] = rng.randint(1, 255)
    elif kind == "raw":
        if rng.random() < 0.3:
            opts["data"] = short_frame(rng)
        else:
            opts["data"] = bytes(rng.choice([0xFF, 0xFD, 0x00, 0x55, rng.randint(0, 255)])
                                 for _ in range(rng.randint(1, 30)))
    bus.fault(kind, id=target, count=count, **opts)


STOPPED_READING = "stop reading"


def fill_queue(controller):
    """Broadcasts to a bus that reads nothing, until the kernel's queue holds no more and one
    times out part-way, as a program finds a far end that has stopped reading. Returns the
    frame and how many went out whole, for the bus to log before anything else."""
    codec = CODECS[PROTOCOL]
    data = [0] * (4000 if PROTOCOL == "2" else 250)
    frame = hexstr(codec.instruction(0xFE, WRITE, bytes(codec.width) + bytes(data)))
    for whole in range(100):   # some 14 KiB fill the queue
        try:
            controller.write_raw_data(254, 0, data)
        except RuntimeError as e:
            if str(e) != "Timeout error":
                raise
            return frame, whole
    raise AssertionError("broadcasts to a bus that reads nothing never timed out")


def without_filler(frames, filler, context):
    """The frames after those of fill_queue (if it ran), which must have come out as sent."""
    if filler is None:
        return frames
    frame, whole = filler
    if frames[:whole] != [frame] * whole:
        raise AssertionError(f"{context}: the broadcasts that filled the queue came out changed")
    rest = frames[whole:]
    if rest and frame.startswith(rest[0]):   # where the full queue cut the last one short
        rest = rest[1:]
    return rest


def short_frame(rng):
    """A reply from a sound header whose length field is too small to hold a status."""
    reply_id = rng.choice(IDS)
    if PROTOCOL == "2":
        length = rng.randint(0, 3)
        body = b"\xff\xff\xfd\x00" + bytes([reply_id]) + length.to_bytes(2, "little")
        body += b"\x55"[:length]
        return body + crc16(body).to_bytes(2, "little")[:max(0, length - 1)]
    length = rng.randint(0, 1)
    body = bytes([reply_id, length])
    return b"\xff\xff" + body + bytes([~sum(body) & 0xFF])[:length]


def check_frames(frames, protocol, context):
    codec = CODECS[protocol]
    for text in frames:
        frame = unhex(text)
        try:
            kind, size = codec.split(frame)
            if kind != FRAME or size != len(frame):
                raise BadFrame(f"{kind} of {size} bytes")
            packet = codec.parse_instruction(frame)
            # Every FF FF FD in a 2.0 payload must carry its stuffing FD.
            if protocol == "2" and stuff(unstuff(frame[7:-2])) != frame[7:-2]:
                raise BadFrame("stuffing")
        except (BadFrame, IndexError) as e:
            raise AssertionError(f"{context}: malformed frame {text}: {e}") from None
        if packet.inst not in INSTRUCTIONS:
            raise AssertionError(f"{context}: unknown instruction in {text}")


def holds_pid(value):
    if isinstance(value, list):
        return bool(value) and holds_pid(value[0])
    if isinstance(value, types.SimpleNamespace):
        return any(holds_pid(v) for v in vars(value).values())
    return type(value).__name__ == "Pid"


def tally(seen, name, args, result):
    """Counts the kinds of call that went through, so a run can show it reached them all."""
    verb = name.split("_")[0] if not name.startswith("sync_") else "_".join(name.split("_")[:2])
    seen[verb] = seen.get(verb, 0) + 1
    if name.endswith("_pid") and "write" in name and any(holds_pid(a) for a in args):
        seen["pid write"] = seen.get("pid write", 0) + 1
    if isinstance(result, list) and result and isinstance(result[0], dict):
        seen["dict read"] = seen.get("dict read", 0) + 1


# What every class must have done without an error at least once in a run.
MUST_SEE = ("read", "write", "sync_read", "sync_write")
MUST_SEE_VANTOR = ("pid write", "dict read")


def gather_records(result):
    """Keeps a few of the opaque objects a read returned, inside dicts too."""
    if isinstance(result, (list, dict)):
        for item in result.values() if isinstance(result, dict) else result:
            gather_records(item)
    elif type(result).__name__ == "Pid" and len(RECORDS) < 8:
        RECORDS.append(result)


def structured_accessors(cls, methods):
    """The few accessors of structured values, which would be drawn too rarely among a board's
    many registers: the PID gains, the 3-vectors, and the registers whose writes take one value
    per motor or disk."""
    verbs = ("sync_read_", "sync_write_", "read_", "write_")
    per_unit = {n[len("write_"):] for n in methods
                if n.startswith("write_") and "::<" in (getattr(cls, n).__doc__ or "")}
    return [n for n in methods if n.endswith(("_pid", "_imu_acc", "_imu_gyro"))
            or any(n.startswith(v) and n[len(v):] in per_unit for v in verbs)]


def run(seed, calls):
    rng = random.Random(seed)
    global ONE_BYTE_HEADER, PROTOCOL
    # A class the registry lacks would silently escape the run.
    unlisted = [name for name in kestrix.__all__ if name not in {c[0] for c in CLASSES}]
    if unlisted:
        raise AssertionError(f"the tests' model registry lacks {unlisted}")
    for class_name, protocol, registers, pids in CLASSES:
        ONE_BYTE_HEADER = protocol != "2"
        PROTOCOL = protocol
        seen = {}
        cls = getattr(kestrix, class_name)
        methods = sorted(n for n in vars(cls) if not n.startswith("_"))
        structured = structured_accessors(cls, methods)
        RECORDS.clear()
        with VirtualBus(protocol=protocol, ids=IDS) as bus:
            if registers:   # kept by every later reset
                bus.reset(registers=registers)
            controller = cls(bus.port, 1_000_000, TIMEOUT)
            if pids:
                method, addr, size = pids
                bus.set(1, addr, SEED_GAINS[:size])
                gather_records(getattr(controller, method)(1))
                bus.reset(protocol=protocol, ids=IDS)
            for i in range(calls):
                name = rng.choice(structured if structured and rng.random() < 0.15 else methods)
                args = arguments(rng, cls, name, getattr(cls, name).__text_signature__)
                context = f"seed {seed} call {i}: {class_name}.{name}{tuple(args)!r:.200}"
                stopped = inject_fault(rng, bus) == STOPPED_READING
                filler = fill_queue(controller) if stopped else None
                try:
                    result = getattr(controller, name)(*args)
                    gather_records(result)
                    tally(seen, name, args, result)
                except DOCUMENTED:
                    pass
                except BaseException as e:
                    raise AssertionError(f"{context}: undocumented {type(e).__name__}: {e}") from e
                check_frames(without_filler(bus.frames(), filler, context), protocol, context)
                # Faults not yet used up and bytes still in flight are cleared away; the
                # controller itself is not touched.
                bus.reset(protocol=protocol, ids=IDS)
                if not controller.ping(1):
                    raise AssertionError(f"{context}: no clean ping afterwards")
                check_frames(bus.frames(), protocol, context)
        wanted = MUST_SEE + (MUST_SEE_VANTOR if class_name.startswith("Vantor") else ())
        missing = [kind for kind in wanted if not seen.get(kind)]
        if missing:
            raise AssertionError(f"seed {seed}: {class_name} never completed {missing}; "
                                 f"raise --calls ({seen})")
        print(f"{class_name}: " + ", ".join(f"{k} {v}" for k, v in sorted(seen.items())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--calls", type=int, default=300)
    parser.add_argument("--watchdog", type=float, default=240.0)
    opts = parser.parse_args()
    faulthandler.dump_traceback_later(opts.watchdog, exit=True)
    run(opts.seed, opts.calls)
    print(f"seed {opts.seed}: {opts.calls} calls per class, all sound")


if __name__ == "__main__":
    main()
