#!/usr/bin/env python3
"""The layer check passes on the tree and fails once a lower area includes a higher one."""
import os
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, 'scripts', 'check_layers')
with tempfile.TemporaryDirectory() as tmp:
    for area in ('core', 'script', 'vm'):
        shutil.copytree(os.path.join(source, area), os.path.join(tmp, area))
    clean = subprocess.run([sys.executable, check, '--root', tmp], capture_output=True, text=True)
    if clean.returncode != 0:
        sys.exit('the copied tree should pass:\n' + clean.stdout)
    with open(os.path.join(tmp, 'core', 'buffer.h'), 'a') as f:
        f.write('\n#include "vm/heap.h"\n')
    with open(os.path.join(tmp, 'script', 'ain.h'), 'a') as f:
        f.write('\n#include "formats/cg/cg.h"\n')
    bad = subprocess.run([sys.executable, check, '--root', tmp], capture_output=True, text=True)
    if bad.returncode != 1:
        sys.exit('an upward include was not reported')
    for needle in ('core/buffer.h', 'core may not include "vm/heap.h"', 'script may not include "formats/cg/cg.h"'):
        if needle not in bad.stdout:
            sys.exit(f'missing "{needle}" in:\n{bad.stdout}')
