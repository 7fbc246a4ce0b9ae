#!/usr/bin/python3
"""The tracker's estimator written out separately; prints the values DnTrackTest expects."""
M=0xFFFFFFFF
class T:
    def __init__(s,snap,now):
        s.snap=snap; s.lastBloat=snap['bloat']; s.lastMs=now; s.inst=0; s.cons=0; s.prog=0
    def est(s,p,now):
        sn=s.snap
        if s.prog==4096: return 4096
        if p['bloat']==p['total']: s.prog=4096; return 4096
        n=((p['dl']-sn['dl'])-(p['skip']-sn['skip']))&M
        avg=15360 if n==0 else ((p['bytes']-sn['bytes']-p['fdone'])&M)//n
        if n<32: avg=((n*(avg-15360)+491520)&M)>>5
        it=1 if p['dl']!=p['total'] and p['ftotal']!=0 else 0
        ns=(p['total']-p['dl']-it)&M
        R=(p['ftotal']-p['fdone']+ns*avg+(131072 if ns>0 else 0))&M
        ticks=((now-s.lastMs)&M)//10
        grew=(p['bloat']-s.lastBloat)&M
        if grew>ticks: s.inst+=grew-ticks
        s.lastBloat=p['bloat']; s.lastMs=now
        w=(p['total']-s.inst-sn['bloat'])&M
        bound=4096 if w==0 else ((((p['bloat']-s.inst-sn['bloat']+1)*4096)&M)+w//2)//w
        while s.prog!=4095:
            A=((p['bytes']-sn['bytes'])-s.cons)&M
            B=((A+R-s.prog+4094)&M)//(4095-s.prog)
            if A<B or s.prog>=bound: break
            s.cons+=B; s.prog+=1
        return s.prog
def P(**k):
    d=dict(fdone=0,ftotal=0,dl=0,skip=0,bloat=0,total=0,bytes=0); d.update(k); return d
t=T(P(),0)
print(t.est(P(total=10),0), t.est(P(total=10,bytes=20000,ftotal=20000,fdone=20000),50))
print(t.est(P(total=10,dl=9,bloat=9,bytes=10**6),100), t.est(P(total=10,dl=10,bloat=9,bytes=10**6),200), t.est(P(total=10,dl=10,bloat=10,bytes=10**6),300))
t=T(P(),0)
print(t.est(P(total=500,dl=500,skip=500,bloat=250),100), t.inst)
print(t.est(P(total=500,dl=500,skip=500,bloat=499),5000), t.inst)
