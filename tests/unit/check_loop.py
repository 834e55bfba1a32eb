"""Checks the compiled loop of grayscale_sse3 in an object file: per group of
four pixels exactly one aligned 128-bit load and one aligned 128-bit store,
eight haddps, no other memory access, no call and no branch but the
count-down. Usage: check_loop.py OBJDUMP OBJECT"""
import re
import subprocess
import sys


def loop_of(lines):
    """The instructions from the target of the function's backward jump up to
    and including that jump."""
    insns = []
    for line in lines:
        m = re.match(r'\s*([0-9a-f]+):\s+(\S.*)$', line)
        if m:
            insns.append((int(m.group(1), 16), m.group(2).split('#')[0].strip()))
    for i, (addr, text) in enumerate(insns):
        m = re.match(r'j\w+\s+([0-9a-f]+)', text)
        if m and int(m.group(1), 16) < addr:
            start = int(m.group(1), 16)
            return [t for a, t in insns[:i + 1] if a >= start]
    return []


def main():
    objdump, obj = sys.argv[1], sys.argv[2]
    out = subprocess.run([objdump, '-d', '--no-show-raw-insn', obj], check=True,
                         capture_output=True, text=True).stdout
    body = re.split(r'\n[0-9a-f]+ <_?grayscale_sse3>:\n', out)
    if len(body) != 2:
        sys.exit('grayscale_sse3 not found in ' + obj)
    func = body[1].split('\n\n')[0].splitlines()
    loop = loop_of(func)
    if not loop:
        sys.exit('no loop found in grayscale_sse3')

    mnemonics = [t.split()[0] for t in loop]
    memory = [t for t in loop if '(' in t]
    loads = [t for t in memory if re.match(r'(movdqa|movaps)\s+\S*\(%\w+\),%xmm\d+$', t)]
    stores = [t for t in memory if re.match(r'(movdqa|movaps)\s+%xmm\d+,\S*\(%\w+\)$', t)]
    branches = [m for m in mnemonics if m.startswith('j') or m.startswith('loop')]
    calls = [m for m in mnemonics if m.startswith('call')]
    figures = {
        'instructions': len(loop),
        'memory accesses': len(memory),
        'aligned 128-bit loads': len(loads),
        'aligned 128-bit stores': len(stores),
        'haddps': mnemonics.count('haddps'),
        'branches': len(branches),
        'calls': len(calls),
    }
    print(', '.join(f'{k}: {v}' for k, v in figures.items()))
    print('\n'.join('    ' + t for t in loop))
    problems = []
    if len(loads) != 1 or len(stores) != 1 or len(memory) != 2:
        problems.append('expected exactly one aligned load and one aligned store')
    if figures['haddps'] != 8:
        problems.append('expected eight haddps')
    if len(branches) != 1 or calls:
        problems.append('expected the count-down branch alone and no call')
    if problems:
        sys.exit('; '.join(problems))


if __name__ == '__main__':
    main()
