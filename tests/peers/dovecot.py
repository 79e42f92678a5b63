#!/usr/bin/env python3
"""A private Dovecot POP3 server on a loopback port, run as the current user.

    dovecot.py start DIR USER:PASSWORD ...   prints the port once the server answers
    dovecot.py stop DIR
    dovecot.py run DIR USER:PASSWORD ...     prints the port, then becomes the server in the
                                             foreground (it ends with its caller's process group)

Everything lives under DIR: the configuration, base and state folders, the log, the password
file, and one Maildir per user under DIR/mail/USER (fill DIR/mail/USER/new with messages). No
system configuration or root-only path is used. Fails when Dovecot is not installed.
"""
import getpass
import grp
import os
import pwd
import shutil
import socket
import subprocess
import sys
import time

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def mail_ids():
    """Dovecot keeps mail away from root: under root the mailboxes belong to nobody."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    n = pwd.getpwnam("nobody")
    return n.pw_uid, n.pw_gid


def config(d, port):
    user = getpass.getuser()
    group = grp.getgrgid(os.getgid()).gr_name
    # The login process never runs as root: under root it takes Dovecot's unprivileged user.
    login = user
    if os.getuid() == 0:
        login = "dovenull" if "dovenull" in [p.pw_name for p in pwd.getpwall()] else "nobody"
    uid, gid = mail_ids()
    return f"""
protocols = pop3
listen = 127.0.0.1
base_dir = {d}/run
state_dir = {d}/state
instance_name = sirkanto-test-{port}
log_path = {d}/dovecot.log
info_log_path = {d}/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_login_user = {login}
default_internal_user = {user}
default_internal_group = {group}
mail_location = maildir:{d}/mail/%u
pop3_lock_session = yes
pop3_uidl_format = %g
first_valid_uid = 0
first_valid_gid = 0
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/users
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={d}/mail/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
  chroot =
  user = {login}
}}
service anvil {{
  chroot =
}}
service auth {{
  user = {user}
}}
service auth-worker {{
  user = {user}
}}
service imap-urlauth-login {{
  chroot =
}}
service log {{
  user = {user}
}}
service config {{
  user = {user}
}}
service stats {{
  user = {user}
}}
"""


def prepare(d, users):
    """Writes the configuration, the password file and the mailboxes; answers the port."""
    if not os.path.exists(DOVECOT):
        sys.exit("dovecot is not installed (Debian: dovecot-pop3d)")
    d = os.path.abspath(d)
    for sub in ("run", "state", "mail"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    with open(os.path.join(d, "users"), "w") as f:
        for u in users:
            name, password = u.split(":", 1)
            f.write(f"{name}:{{PLAIN}}{password}::::::\n")
            for sub in ("", "new", "cur", "tmp"):
                os.makedirs(os.path.join(d, "mail", name, sub), exist_ok=True)
                if os.getuid() == 0:
                    # The tests, running as root, fill the folders that nobody's server reads.
                    os.chmod(os.path.join(d, "mail", name, sub), 0o777)
                    os.chown(os.path.join(d, "mail", name, sub), *mail_ids())
    port = free_port()
    with open(os.path.join(d, "dovecot.conf"), "w") as f:
        f.write(config(d, port))
    return port


def run(d, users):
    d = os.path.abspath(d)
    port = prepare(d, users)
    print(port, flush=True)
    os.execv(DOVECOT, [DOVECOT, "-F", "-c", os.path.join(d, "dovecot.conf")])


def start(d, users):
    d = os.path.abspath(d)
    port = prepare(d, users)
    # The master stays behind in the background: its output goes to a file, not to our pipes.
    with open(os.path.join(d, "start.log"), "w") as out:
        r = subprocess.run([DOVECOT, "-c", os.path.join(d, "dovecot.conf")], stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out)
    if r.returncode != 0:
        sys.exit("dovecot did not start: " + open(os.path.join(d, "start.log")).read())
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(100).startswith(b"+OK"):
                    print(port)
                    return
        except OSError:
            time.sleep(0.05)
    sys.exit("dovecot does not answer; see " + os.path.join(d, "dovecot.log"))


def stop(d):
    d = os.path.abspath(d)
    subprocess.run([DOVECOT, "-c", os.path.join(d, "dovecot.conf"), "stop"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        stop(sys.argv[2])
    else:
        sys.exit(__doc__)
