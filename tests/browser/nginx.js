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
const NGINX = fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';
const START_WAIT_MS = 30000;
const STOP_WAIT_MS = 10000;

// One line of the origin's requests per request the shield passed on: time, URI, status.
const LOG_FORMAT = "log_format lumora '$msec $request_uri $status $upstream_cache_status $upstream_addr';";

// The shipped file with its site lines set: the cache folder, the upstream, the port and
// the certificate.
function siteConfig(file, site) {
  return fs.readFileSync(path.join(DEPLOY, file), 'utf8').split('\n').map((line) => {
    if (!/# site:/.test(line)) return line;
    if (/^\s*proxy_cache_path /.test(line)) return line.replace(/proxy_cache_path \S+/, `proxy_cache_path ${site.cache}`);
    if (/^\s*server /.test(line)) return line.replace(/server \S+;/, `server ${site.upstream};`);
    if (/^\s*listen /.test(line)) return line.replace(/listen \d+( ssl)?;/, (all, ssl) => `listen 127.0.0.1:${site.port}${ssl || ''};`);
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
// connections }. Resolves once it takes connections on its port.
async function startNginx(options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-nginx-'));
  fs.mkdirSync(path.join(dir, 'tmp'));
  fs.chmodSync(dir, 0o755);
  const site = { cache: path.join(dir, 'cache'), upstream: options.upstream, port: options.port,
    certificate: options.certificate, key: options.key };
  fs.writeFileSync(path.join(dir, 'site.conf'), siteConfig(options.file, site));
  fs.writeFileSync(path.join(dir, 'nginx.conf'), mainConfig(dir, options.connections || 1024));
  const child = spawn(NGINX, ['-p', dir, '-c', path.join(dir, 'nginx.conf')], { detached: true, stdio: 'ignore' });
  let exited = false;
  const exit = new Promise((resolve) => child.on('exit', () => { exited = true; resolve(); }));
  const instance = {
    dir,
    pid: child.pid,
    accessLog: path.join(dir, 'access.log'),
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
  while (!(await portAnswers(options.port))) {
    if (exited || Date.now() > deadline) {
      const log = fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : '';
      await instance.stop();
      throw new Error(`nginx (${options.file}) did not start on port ${options.port}: ${log}`);
    }
    await delay(50);
  }
  return instance;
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

module.exports = { startNginx, upstreamRequests, makeCertificate };
