// Real nginx processes for the broadcast's tests and benchmark: the shipped configurations
// of deploy/nginx with their "site" lines set for loopback, each nginx in a folder of its
// own, started on loopback and ended by its process group.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const { delay } = require('./wait.js');

const DEPLOY = path.join(__dirname, '..', '..', 'deploy', 'nginx');
const STOCK = '/etc/nginx';
const NGINX = fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';
const START_WAIT_MS = 30000;
// The mid-tier asks Lumora from an address of its own (startNginx's bind), as from a machine
// of its own, and Lumora is told that it is its cache's.
const SHIELD_ADDRESS = '127.0.0.9';
const STOP_WAIT_MS = 10000;

// One line of the origin's requests per request the shield passed on: time, URI, status.
const LOG_FORMAT = "log_format lumora '$msec $request_uri $status $upstream_cache_status $upstream_addr';";

// The shipped file with its site lines set, as the README asks: the cache folder, the
// upstream, the port, the name the viewers open (127.0.0.1), the certificate and the
// addresses the mid-tier admits (127.0.0.1 unless given). With `bind` it asks its upstream
// from that loopback address, as from a machine of its own.
function siteConfig(file, site) {
  return fs.readFileSync(path.join(DEPLOY, file), 'utf8').split('\n').map((line) => {
    if (site.bind && /^\s*proxy_pass /.test(line)) return `${line}\n        proxy_bind ${site.bind};`;
    if (!/# site:/.test(line)) return line;
    if (/^\s*proxy_cache_path /.test(line)) return line.replace(/proxy_cache_path \S+/, `proxy_cache_path ${site.cache}`);
    if (/^\s*server /.test(line)) return line.replace(/server \S+;/, `server ${site.upstream};`);
    if (/^\s*listen /.test(line)) return line.replace(/listen \d+( ssl)?;/, (all, ssl) => `listen 127.0.0.1:${site.port}${ssl || ''};`);
    if (/^\s*server_name /.test(line)) return line.replace(/server_name \S+;/, 'server_name 127.0.0.1;');
    if (/^\s*allow /.test(line)) return (site.allow || ['127.0.0.1']).map((a) => line.replace(/allow \S+;/, `allow ${a};`)).join('\n');
    if (/^\s*ssl_certificate /.test(line)) return line.replace(/ssl_certificate \S+;/, `ssl_certificate ${site.certificate};`);
    if (/^\s*ssl_certificate_key /.test(line)) return line.replace(/ssl_certificate_key \S+;/, `ssl_certificate_key ${site.key};`);
    throw new Error(`${file}: a site line this harness does not know: ${line}`);
  }).join('\n');
}

// The main configuration around it: everything in the folder, in the foreground, and as
// many connections as the viewers need.
function mainConfig(dir, connections) {
  const user = process.getuid && process.getuid() === 0 ? 'user root;\n' : '';
  return `${user}daemon off;
master_process on;
worker_processes 1;
worker_rlimit_nofile ${connections * 2 + 1024};
pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
events { worker_connections ${connections + 512}; }
http {
  ${LOG_FORMAT}
  access_log ${dir}/access.log lumora;
  client_body_temp_path ${dir}/tmp/body;
  proxy_temp_path ${dir}/tmp/proxy;
  fastcgi_temp_path ${dir}/tmp/fastcgi;
  uwsgi_temp_path ${dir}/tmp/uwsgi;
  scgi_temp_path ${dir}/tmp/scgi;
  default_type application/octet-stream;
  include ${dir}/site.conf;
}
`;
}

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

// Starts nginx with one shipped configuration: { file, port, upstream, certificate, key,
// allow, bind, connections }. Resolves once it takes connections on its port.
async function startNginx(options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-nginx-'));
  fs.mkdirSync(path.join(dir, 'tmp'));
  fs.chmodSync(dir, 0o755);
  const site = { cache: path.join(dir, 'cache'), upstream: options.upstream, port: options.port,
    certificate: options.certificate, key: options.key, allow: options.allow, bind: options.bind };
  fs.writeFileSync(path.join(dir, 'site.conf'), siteConfig(options.file, site));
  fs.writeFileSync(path.join(dir, 'nginx.conf'), mainConfig(dir, options.connections || 1024));
  const child = spawn(NGINX, ['-p', dir, '-c', path.join(dir, 'nginx.conf')], { detached: true, stdio: 'ignore' });
  return started(child, dir, path.join(dir, 'error.log'), options.port, options.file, path.join(dir, 'access.log'));
}

// An nginx just spawned in its folder: resolves once it takes connections on its port, with
// the means to stop it by its process group.
async function started(child, dir, errorLog, port, file, accessLog) {
  let exited = false;
  const exit = new Promise((resolve) => child.on('exit', () => { exited = true; resolve(); }));
  const instance = {
    dir,
    pid: child.pid,
    accessLog,
    // The master and its worker form the group: both end, by force if they do not in time.
    async stop() {
      if (!exited) {
        try { process.kill(-child.pid, 'SIGTERM'); } catch (error) { /* already gone */ }
        await Promise.race([exit, delay(STOP_WAIT_MS)]);
        if (!exited) {
          try { process.kill(-child.pid, 'SIGKILL'); } catch (error) { /* already gone */ }
          await exit;
        }
      }
      fs.rmSync(dir, { recursive: true, force: true });
    }
  };
  const deadline = Date.now() + START_WAIT_MS;
  while (!(await portAnswers(port))) {
    if (exited || Date.now() > deadline) {
      const log = fs.existsSync(errorLog) ? fs.readFileSync(errorLog, 'utf8') : '';
      await instance.stop();
      throw new Error(`nginx (${file}) did not start on port ${port}: ${log}`);
    }
    await delay(50);
  }
  return instance;
}

// nginx as Debian ships it, with its default site, and a shipped edge installed into it as
// the README says: the file into conf.d/ with its site lines set. Only what a test needs of
// its own is changed in the copy: its folders instead of /etc, /run and /var/log, and one
// loopback port for the default site and the edge alike, which keeps them on one port as on
// port 80. { file, port, upstream }. Resolves once it takes connections.
async function startStockNginx(options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-stock-nginx-'));
  fs.chmodSync(dir, 0o755);
  const etc = path.join(dir, 'etc', 'nginx');
  fs.cpSync(STOCK, etc, { recursive: true, verbatimSymlinks: true });
  fs.mkdirSync(path.join(dir, 'log'));
  fs.mkdirSync(path.join(dir, 'tmp'));
  // The README's step: the shipped file into conf.d/, its site lines set.
  fs.writeFileSync(path.join(etc, 'conf.d', options.file),
    siteConfig(options.file, { cache: path.join(dir, 'cache'), upstream: options.upstream, port: options.port }));
  fs.writeFileSync(path.join(etc, 'conf.d', 'zz-test-folders.conf'),
    ['body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `${t === 'body' ? 'client_body' : t}_temp_path ${dir}/tmp/${t};`)
      .join('\n') + '\n');
  const local = (text) => text.split('/etc/nginx/').join(etc + '/').replace('/run/nginx.pid', path.join(dir, 'nginx.pid'))
    .split('/var/log/nginx/').join(path.join(dir, 'log') + '/');
  fs.writeFileSync(path.join(etc, 'nginx.conf'), local(fs.readFileSync(path.join(etc, 'nginx.conf'), 'utf8')));
  // Debian's default site, enabled by a link into sites-available: its copy, on the test's port.
  const enabled = path.join(etc, 'sites-enabled', 'default');
  const defaultSite = fs.readFileSync(path.join(etc, 'sites-available', 'default'), 'utf8')
    .replace(/listen 80 default_server;/, `listen 127.0.0.1:${options.port} default_server;`)
    .replace(/^\s*listen \[::\]:80 default_server;\s*$/m, '');
  fs.rmSync(enabled);
  fs.writeFileSync(enabled, defaultSite);
  // Debian's own prefix, against which its modules' paths are written.
  const child = spawn(NGINX, ['-p', '/usr/share/nginx/', '-e', path.join(dir, 'log', 'error.log'),
    '-c', path.join(etc, 'nginx.conf'), '-g', 'daemon off;'], { detached: true, stdio: 'ignore' });
  return started(child, dir, path.join(dir, 'log', 'error.log'), options.port, options.file,
    path.join(dir, 'log', 'access.log'));
}

// The requests that an nginx passed on to its upstream, from its access log.
function upstreamRequests(instance) {
  if (!fs.existsSync(instance.accessLog)) return [];
  return fs.readFileSync(instance.accessLog, 'utf8').split('\n').filter(Boolean).map((line) => {
    const [time, uri, status, cache, upstream] = line.split(' ');
    return { time: Number(time), uri, status: Number(status), cache, upstream };
  }).filter((r) => r.upstream && r.upstream !== '-');
}

// A self-signed certificate for 127.0.0.1, made by openssl in a folder of its own.
function makeCertificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-tls-'));
  const certificate = path.join(dir, 'edge.crt'), key = path.join(dir, 'edge.key');
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', certificate], { stdio: 'ignore' });
  } catch (error) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  return { dir, certificate, key };
}

module.exports = { startNginx, startStockNginx, upstreamRequests, makeCertificate, SHIELD_ADDRESS };
