# SPDX-License-Identifier: GPL-3.0-or-later
# Another user's web server on the loopback: at ADDRESS and PORT when given (else 127.0.0.1 at
# a free port), binding as a squatter would (SO_REUSEADDR). Prints its port, or "cannot bind"
# and the reason; then the head of every request it receives, and answers 404. Given REPLAY
# ("PORT/PATH"), it asks 127.0.0.1:PORT for /PATH with the host name and the cookie of each
# request that brought a cookie, as a thief would, and prints "REPLAYED" and the status line.
# Run by tst_preview_server as nobody.
use strict; use IO::Socket::IP; $| = 1;
my ($address, $port, $replay) = @ARGV;
my ($replayPort, $replayPath) = ($replay // '') =~ m{^(\d+)(/.*)$};
my $s = IO::Socket::IP->new(LocalHost => $address || '127.0.0.1', LocalPort => $port || 0, Listen => 50,
                            ReuseAddr => 1, V6Only => 1);
unless ($s) { print "cannot bind: $@\n"; exit 0 }
print $s->sockport, "\n";
while (my $c = $s->accept) {
    my $head = '';
    while (my $l = <$c>) { last if $l =~ /^\r?\n$/; $head .= $l }
    print "REQUEST $head";
    print $c "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    close $c;
    next unless $replayPort && $head =~ /^Cookie: *([^\r\n]*)/mi;
    my $cookie = $1;
    my ($name) = $head =~ /^Host: *([^:\r\n]+)/mi;
    my $r = IO::Socket::IP->new(PeerHost => '127.0.0.1', PeerPort => $replayPort);
    unless ($r) { print "REPLAYED cannot connect: $@\n"; next }
    print $r "GET $replayPath HTTP/1.1\r\nHost: $name:$replayPort\r\nCookie: $cookie\r\nConnection: close\r\n\r\n";
    my $status = <$r> // "no answer\n";
    print "REPLAYED $status";
    close $r;
}
