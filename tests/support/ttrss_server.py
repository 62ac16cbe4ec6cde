#!/usr/bin/env python3
"""A real Tiny Tiny RSS installation for tests, made from Debian's packages (tt-rss, php-pgsql,
postgresql) in a folder of its own and torn down again. Nothing system-wide is touched: the
installation runs from a copy of the package's web folder with a config.php of its own, on its
own PostgreSQL cluster, both listening on 127.0.0.1 on free ports.

  ttrss_server.py start DIR   sets it all up (its state in DIR, its files in a new folder of
                              the system's temporary folder), creates the user with
                              API access switched on and a category, two feeds and four
                              articles in its tables (the installation refuses to fetch feeds
                              from loopback addresses), and prints one JSON line:
                              {"url": ..., "user": ..., "password": ..., "feeds": {...}}
  ttrss_server.py sql DIR SQL runs one statement on its database and prints the rows, one a
                              line, columns split by "|"
  ttrss_server.py stop DIR    stops the web server and the cluster by their process ids and
                              removes what start made, DIR too

Run as root, the cluster and the web server run as the user "postgres" (PostgreSQL refuses to
run as root, and so does the installation's own check). Exits with status 2 and the reason on standard error when a package is missing.
"""
import hashlib
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WEB_FOLDER = "/usr/share/tt-rss/www"
SCHEMA = "/usr/share/tt-rss/schema/ttrss_schema_pgsql.sql"
SERVICE_USER = "postgres"


def fail(message, status=2):
    print("ttrss_server: " + message, file=sys.stderr)
    sys.exit(status)


def postgres_bin():
    base = "/usr/lib/postgresql"
    if os.path.isdir(base):
        for version in sorted(os.listdir(base), key=lambda v: int(v) if v.isdigit() else 0,
                              reverse=True):
            folder = os.path.join(base, version, "bin")
            if os.path.exists(os.path.join(folder, "initdb")):
                return folder
    fail("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb); "
         "run scripts/install-deps.sh (packages postgresql, php-pgsql, tt-rss)")


def check_packages():
    if not os.path.exists(os.path.join(WEB_FOLDER, "api", "index.php")) or \
            not os.path.exists(SCHEMA):
        fail("Tiny Tiny RSS is not installed (no %s); run scripts/install-deps.sh "
             "(packages tt-rss, dbconfig-no-thanks)" % WEB_FOLDER)
    if shutil.which("php") is None:
        fail("php is not installed; run scripts/install-deps.sh")
    modules = subprocess.run(["php", "-m"], capture_output=True, text=True).stdout.split()
    if "pdo_pgsql" not in modules:
        fail("PHP has no PostgreSQL driver (pdo_pgsql); run scripts/install-deps.sh "
             "(package php-pgsql)")
    return postgres_bin()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(("127.0.0.1", 0))
        return listener.getsockname()[1]


def as_service_user():
    """The user and group ids that run the programs when we are root, else None."""
    if os.getuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(SERVICE_USER)
    except KeyError:
        fail("running as root needs the user %s (made by the postgresql package)" % SERVICE_USER)
    return entry.pw_uid, entry.pw_gid


def user_options(ids):
    """Popen's options that start a program as that user (directly, so its pid is its own)."""
    if not ids:
        return {}
    return {"user": ids[0], "group": ids[1], "extra_groups": []}


def run(command, ids=None, **options):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120,
                            **user_options(ids), **options)
    if result.returncode != 0:
        fail("%s failed (%d): %s%s" % (" ".join(command[:6]), result.returncode,
                                       result.stdout[-2000:], result.stderr[-2000:]), 1)
    return result.stdout


def state_path(folder):
    return os.path.join(folder, "state.json")


def psql(state, sql):
    return run([os.path.join(state["bin"], "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
                "-h", "127.0.0.1", "-p", str(state["db_port"]), "-U", "postgres", "-d", "ttrss",
                "-c", sql])


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def wait_for_port(port, process, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            fail("%s ended at its start (status %d)" % (what, process.returncode), 1)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    fail("%s did not listen on 127.0.0.1:%d within %d s" % (what, port, seconds), 1)


CONFIG = """<?php
// This test's own installation: its database, address and folders, nothing system-wide.
define('DB_TYPE', 'pgsql');
define('DB_HOST', '127.0.0.1');
define('DB_PORT', '%(db_port)d');
define('DB_USER', 'postgres');
define('DB_NAME', 'ttrss');
define('DB_PASS', '');
define('MYSQL_CHARSET', 'UTF8');
define('SELF_URL_PATH', '%(url)s');
define('_SKIP_SELF_URL_PATH_CHECKS', true);
define('SINGLE_USER_MODE', false);
define('SIMPLE_UPDATE_MODE', false);
define('PHP_EXECUTABLE', '/usr/bin/php');
define('LOCK_DIRECTORY', '%(folder)s/lock');
define('CACHE_DIR', '%(folder)s/cache');
define('ICONS_DIR', '%(folder)s/www/feed-icons');
define('ICONS_URL', 'feed-icons');
define('AUTH_AUTO_CREATE', false);
define('AUTH_AUTO_LOGIN', false);
define('FORCE_ARTICLE_PURGE', 0);
define('ENABLE_REGISTRATION', false);
define('REG_NOTIFY_ADDRESS', 'nobody@localhost');
define('REG_MAX_USERS', 10);
define('SESSION_COOKIE_LIFETIME', 86400);
define('SMTP_FROM_NAME', 'Tiny Tiny RSS');
define('SMTP_FROM_ADDRESS', 'nobody@localhost');
define('DIGEST_SUBJECT', '[tt-rss] New headlines for last 24 hours');
define('CHECK_FOR_UPDATES', false);
define('ENABLE_GZIP_OUTPUT', false);
define('PLUGINS', 'auth_internal');
define('LOG_DESTINATION', 'sql');
define('CONFIG_VERSION', 26);
"""


def start(folder):
    bin_folder = check_packages()
    ids = as_service_user()
    state_folder = os.path.abspath(folder)
    os.makedirs(state_folder, exist_ok=True)
    # The installation's files go to a folder of their own in the system's temporary folder,
    # which the service user can reach even when the caller's folder is private.
    folder = tempfile.mkdtemp(prefix="tw-ttrss-")
    state = {"bin": bin_folder, "pids": {}, "work": folder}
    save(state_folder, state)
    if ids:
        os.chmod(folder, 0o711)
    data = os.path.join(folder, "pgdata")
    sockets = os.path.join(folder, "pgsock")
    for path in (data, sockets):
        os.makedirs(path, mode=0o700)
        if ids:
            os.chown(path, *ids)
    state["db_port"] = free_port()
    run([os.path.join(bin_folder, "initdb"), "-D", data, "-U", "postgres", "--auth=trust",
         "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"], ids, cwd=folder)
    log = os.path.join(sockets, "postgres.log")
    postgres = subprocess.Popen(
        [os.path.join(bin_folder, "postgres"), "-D", data, "-p", str(state["db_port"]), "-k",
         sockets, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"],
        cwd=folder, stdout=subprocess.DEVNULL, stderr=open(log, "w"), start_new_session=True,
        **user_options(ids))
    state["pids"]["postmaster"] = postgres.pid
    save(state_folder, state)
    wait_for_port(state["db_port"], postgres, "PostgreSQL")
    run([os.path.join(bin_folder, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p",
         str(state["db_port"]), "-U", "postgres", "-c", "create database ttrss"])
    run([os.path.join(bin_folder, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
         "127.0.0.1", "-p", str(state["db_port"]), "-U", "postgres", "-d", "ttrss", "-f", SCHEMA])

    # The web folder, its config and the folders the config names.
    web = os.path.join(folder, "www")
    shutil.copytree(WEB_FOLDER, web, symlinks=True,
                    ignore=shutil.ignore_patterns("config.php", "feed-icons"))
    os.makedirs(os.path.join(web, "feed-icons"))
    # The package links its libraries by relative links (lib/gettext -> ../../../php/…), which
    # lead nowhere from the copy: each points at the package's own file instead.
    for root, dirs, files in os.walk(web):
        for name in dirs + files:
            link = os.path.join(root, name)
            if os.path.islink(link):
                original = os.path.join(WEB_FOLDER, os.path.relpath(link, web))
                os.unlink(link)
                os.symlink(os.path.realpath(original), link)
    for sub in ("lock", "cache/images", "cache/upload", "cache/export", "cache/feeds"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    state["web_port"] = free_port()
    url = "http://127.0.0.1:%d/" % state["web_port"]
    with open(os.path.join(web, "config.php"), "w") as config:
        config.write(CONFIG % {"db_port": state["db_port"], "url": url, "folder": folder})
    if ids:
        for root, dirs, files in os.walk(folder):
            if root.startswith(data) or root.startswith(sockets):
                continue
            for name in dirs + files:
                os.lchown(os.path.join(root, name), *ids)
        os.lchown(folder, *ids)
    php_log = os.path.join(folder, "php.log")
    php = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % state["web_port"], "-t", web],
                           cwd=web, stdout=subprocess.DEVNULL, stderr=open(php_log, "w"),
                           start_new_session=True, **user_options(ids))
    state["pids"]["php"] = php.pid
    save(state_folder, state)
    wait_for_port(state["web_port"], php, "PHP's web server")

    # The user (its password in the installation's oldest hash form, which its login reads and
    # upgrades), API access switched on, and what a feed update would have stored.
    password = secrets.token_urlsafe(12)
    psql(state, "insert into ttrss_users(login,pwd_hash,access_level,salt) values('alice',%s,0,'')"
         % quote("SHA1:" + hashlib.sha1(password.encode()).hexdigest()))
    uid = int(psql(state, "select id from ttrss_users where login='alice'").strip())
    psql(state, "insert into ttrss_user_prefs(owner_uid,pref_name,profile,value) "
                "values(%d,'ENABLE_API_ACCESS',null,'true')" % uid)
    category = int(psql(state, "insert into ttrss_feed_categories(owner_uid,title) "
                               "values(%d,'Tech') returning id" % uid).split()[0])
    feeds = {}
    for title, url_of_feed, cat in (("Alpha", "https://alpha.example/feed", category),
                                    ("Beta", "https://beta.example/feed", None)):
        feeds[title] = int(psql(state, "insert into ttrss_feeds(owner_uid,title,cat_id,feed_url,"
                                       "site_url) values(%d,%s,%s,%s,%s) returning id" % (
                                           uid, quote(title), "null" if cat is None else cat,
                                           quote(url_of_feed), quote(url_of_feed[:-4])))
                           .split()[0])
    articles = {}
    for number, (feed, unread, marked) in enumerate(
            (("Alpha", True, False), ("Alpha", False, False), ("Beta", True, True),
             ("Beta", True, False)), start=1):
        link = "https://%s.example/%d" % (feed.lower(), number)
        ref = int(psql(state, "insert into ttrss_entries(title,guid,link,updated,content,"
                              "content_hash,date_entered,date_updated,author) values(%s,%s,%s,"
                              "now() - interval '%d hours',%s,'',now(),now(),'Ann') returning id" % (
                                  quote("Article %d" % number), quote(link), quote(link),
                                  10 - number, quote("<p>Text of article %d</p>" % number)))
                  .split()[0])
        psql(state, "insert into ttrss_user_entries(ref_id,uuid,feed_id,owner_uid,tag_cache,"
                    "label_cache,unread,marked) values(%d,'',%d,%d,'','',%s,%s)" % (
                        ref, feeds[feed], uid, "true" if unread else "false",
                        "true" if marked else "false"))
        articles["Article %d" % number] = ref
    print(json.dumps({"url": url, "user": "alice", "password": password, "feeds": feeds,
                      "category": category, "articles": articles}))


def save(folder, state):
    with open(state_path(folder), "w") as out:
        json.dump(state, out)


def load(folder):
    with open(state_path(folder)) as source:
        return json.load(source)


def alive(pid):
    """False once the process is gone or has ended and only waits to be reaped by its parent
    (the system's first process, for ours, which may take a while to do so)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        return True


def end_process(pid, sig, seconds=20):
    """Signals one process we started and waits (bounded) until it is gone."""
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            finished, _ = os.waitpid(pid, os.WNOHANG)
            if finished == pid:
                return
        except ChildProcessError:
            pass  # not our child (started by an earlier run of this script)
        if not alive(pid):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop(folder):
    folder = os.path.abspath(folder)
    try:
        state = load(folder)
    except OSError:
        return
    pids = state.get("pids", {})
    # Both are thrown away with their folder, so neither needs to end cleanly: PHP's server
    # keeps nothing, and SIGQUIT is PostgreSQL's immediate shutdown (the postmaster ends its
    # own children), which takes a fraction of the time of a fast one.
    if "php" in pids:
        end_process(pids["php"], signal.SIGKILL)
    if "postmaster" in pids:
        end_process(pids["postmaster"], signal.SIGQUIT)
    if state.get("work", "").startswith(tempfile.gettempdir()):
        shutil.rmtree(state["work"], ignore_errors=True)
    shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "sql", "stop"):
        fail("usage: ttrss_server.py start|stop DIR | sql DIR STATEMENT", 64)
    command, folder = sys.argv[1], sys.argv[2]
    if command == "start":
        try:
            start(folder)
        except BaseException:
            stop(folder)
            raise
    elif command == "sql":
        sys.stdout.write(psql(load(folder), sys.argv[3]))
    else:
        stop(folder)


if __name__ == "__main__":
    main()
