# Japanese graphs as gnuplot writes them: a title in Shift-JIS with Morisawa's Ryumin, one in
# EUC-JP with GothicBBB. The titles are bytes, given as octal escapes: 日本語テスト. Not
# "enhanced": its braces would take the second byte of 本 in Shift-JIS, 0x7B.
set terminal postscript eps noenhanced font "Ryumin-Light-RKSJ-H,24"
set output "gnuplot_sjis.eps"
set title "\223\372\226\173\214\352\203\145\203\130\203\147"
plot sin(x) notitle
set terminal postscript eps noenhanced font "GothicBBB-Medium-EUC-H,24"
set output "gnuplot_euc.eps"
set title "\306\374\313\334\270\354\245\306\245\271\245\310"
plot cos(x) notitle
