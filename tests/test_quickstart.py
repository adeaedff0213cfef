"""The README's quick start runs as written against the virtual bus."""
import subprocess
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent / "examples" / "quickstart.py"


def test_quick_start_runs():
    result = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "ping 1: True  ping 3: False",
        "model number of 1: [1200]",
        "goal position of 1 (rad): [1.5707963267948966]",
        "goal position of 1 (raw): [3072]",
        "goal positions of 1 and 2: [0.0, -1.000155473701438]",
        "servo 7 does not answer: Operation timed out",
    ]
