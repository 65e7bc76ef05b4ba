# SPDX-License-Identifier: GPL-3.0-or-later
# Another user's program that watches the process list for a command line holding the word
# it is given (the browser's), then tries everything it finds there: each argument and each
# file it names, /proc's other views of that process, and any address in them, taken to the
# server. Prints what it tried; run by tst_preview_server as nobody.
use strict; use IO::Socket::INET; $| = 1;
my $marker = shift; my %tried;
sub attempt {
    my ($url) = @_;
    return if $tried{$url}++;
    my ($host, $port, $path) = $url =~ m{^http://([^/:]+):(\d+)(/\S*)} or return;
    my $s = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port) or return;
    print $s "GET $path HTTP/1.1\r\nHost: $host:$port\r\nConnection: close\r\n\r\n";
    my $answer = do { local $/; <$s> } // '';
    my ($status) = $answer =~ m{^HTTP/1\.\d (\d+)};
    print "tried $url: ", $status // 'no answer', "\n";
    print "got a cookie\n" if $answer =~ /^Set-Cookie:/mi;
}
sub look { my ($text) = @_; attempt($1) while $text =~ m{(http://[^\s"'<>\0]+)}g }
for (1 .. 30000) {
    opendir my $d, '/proc' or die;
    for my $pid (grep { /^\d+$/ && $_ != $$ } readdir $d) {
        open my $c, '<', "/proc/$pid/cmdline" or next;
        my $line = do { local $/; <$c> } // '';
        next unless index($line, $marker) >= 0;
        my @args = split /\0/, $line;
        look($_) for @args;
        for my $arg (grep { m{^/} } @args) {
            if (open my $f, '<', $arg) { print "read $arg\n"; look(do { local $/; <$f> } // '') }
            else { print "cannot read $arg: $!\n" }
        }
        for my $view (qw(environ maps fd)) {
            if (open my $f, '<', "/proc/$pid/$view") { print "read /proc/$pid/$view\n"; look(do { local $/; <$f> } // '') }
        }
        print "done\n";
        exit 0;
    }
    select undef, undef, undef, 0.01;
}
print "never saw the browser\n";
