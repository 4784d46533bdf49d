<?xml version="1.0" encoding="UTF-8"?>
<!--
  The pieces of the accessories screen, shared by the frame page and the
  standalone tree and list pages (each includes ../xQELPage.xsl first):
  - "acc-tree": the path from the part (links back), the node's siblings
    with the current one marked, and its children;
  - "acc-list": the part's accessory groups with their pictures, or the
    accessories of a group with pictures, group texts and page links.
  Every node leads to the accessories screen of that node ($accLink); the ID
  codes of a configured part go along, encoded for the address. Each
  accessory leads to its part page and has the add-to-basket form, which the
  screen takes itself and answers with the same screen and what the basket
  made of it.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:str="http://exslt.org/strings"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL str">
  <xsl:include href="../QEL3WebShopV1/addtobasket.xsl"/>
  <xsl:include href="../QEL3WebShopV1/messages.xsl"/>

  <xsl:param name="accLink" select="'xQEL.asp?xR=QEL3WebMainAccV1'"/>

  <!-- The node the screen stands on: the tree's unit, else the list's. -->
  <xsl:variable name="accNode" select="string($app/CurrentNode[1]/@Value)"/>
  <xsl:variable name="accIdCodes">
    <xsl:variable name="id1" select="string($app/IDCODE1/@Value)"/>
    <xsl:variable name="id2" select="string($app/IDCODE2/@Value)"/>
    <xsl:if test="$id1 != ''">
      <xsl:value-of select="concat('&amp;IDCODE1=', str:encode-uri($id1, true()))"/>
    </xsl:if>
    <xsl:if test="$id2 != ''">
      <xsl:value-of select="concat('&amp;IDCODE2=', str:encode-uri($id2, true()))"/>
    </xsl:if>
  </xsl:variable>

  <xsl:template name="acc-href">
    <xsl:param name="node"/>
    <xsl:value-of select="concat($accLink, '&amp;CurrentNode=', str:encode-uri($node, true()), $accIdCodes)"/>
  </xsl:template>

  <!-- The screen's title: the accessories of the part at the tree's root. -->
  <xsl:template name="acc-title">
    <xsl:variable name="root">
      <xsl:choose>
        <xsl:when test="$app/TreePath/Node"><xsl:value-of select="$app/TreePath/Node[1]/@Name"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$app/TreeSiblings/Node[@NodeId = $accNode][1]/@Name"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:call-template name="text"><xsl:with-param name="key" select="'~Zubehoer'"/></xsl:call-template>
    <xsl:if test="$root != ''"><xsl:value-of select="concat(': ', $root)"/></xsl:if>
  </xsl:template>

  <!-- ============================ the tree ============================ -->
  <xsl:template name="acc-tree">
    <xsl:variable name="current" select="$app/TreeSiblings/Node[@NodeId = $accNode][1]"/>
    <nav class="acc-tree" aria-labelledby="acc-tree-heading">
      <h2 id="acc-tree-heading" class="visually-hidden">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~Zubehoer'"/></xsl:call-template>
      </h2>
      <xsl:if test="$app/TreePath/Node">
        <ol class="acc-path">
          <xsl:for-each select="$app/TreePath/Node">
            <li>
              <a data-node-id="{@NodeId}">
                <xsl:attribute name="href">
                  <xsl:call-template name="acc-href"><xsl:with-param name="node" select="@NodeId"/></xsl:call-template>
                </xsl:attribute>
                <xsl:value-of select="@Name"/>
              </a>
            </li>
          </xsl:for-each>
          <li aria-current="location"><xsl:value-of select="$current/@Name"/></li>
        </ol>
      </xsl:if>
      <ul class="acc-siblings">
        <xsl:for-each select="$app/TreeSiblings/Node">
          <li>
            <xsl:if test="@RecAcc = 'true'"><xsl:attribute name="class">acc-rec</xsl:attribute></xsl:if>
            <a data-node-id="{@NodeId}">
              <xsl:attribute name="href">
                <xsl:call-template name="acc-href"><xsl:with-param name="node" select="@NodeId"/></xsl:call-template>
              </xsl:attribute>
              <xsl:if test="@NodeId = $accNode"><xsl:attribute name="aria-current">page</xsl:attribute></xsl:if>
              <xsl:value-of select="@Name"/>
            </a>
            <xsl:if test="@NodeId = $accNode and $app/TreeChildren/Node">
              <ul class="acc-children">
                <xsl:for-each select="$app/TreeChildren/Node">
                  <li>
                    <xsl:if test="@RecAcc = 'true'"><xsl:attribute name="class">acc-rec</xsl:attribute></xsl:if>
                    <a data-node-id="{@NodeId}">
                      <xsl:attribute name="href">
                        <xsl:call-template name="acc-href"><xsl:with-param name="node" select="@NodeId"/></xsl:call-template>
                      </xsl:attribute>
                      <xsl:value-of select="@Name"/>
                    </a>
                  </li>
                </xsl:for-each>
              </ul>
            </xsl:if>
          </li>
        </xsl:for-each>
      </ul>
    </nav>
  </xsl:template>

  <!-- ============================ the list ============================ -->
  <xsl:template name="acc-list">
    <xsl:variable name="content" select="string($app/ListViewContent/@Value)"/>
    <section class="acc-list" aria-labelledby="acc-list-heading">
      <xsl:if test="$app/MsgToUser">
        <div class="acc-messages"><xsl:apply-templates select="$app/MsgToUser"/></div>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="$content = 'Nodes'"><xsl:call-template name="acc-groups"/></xsl:when>
        <xsl:when test="$content = 'PartNo'"><xsl:call-template name="acc-parts"/></xsl:when>
      </xsl:choose>
    </section>
  </xsl:template>

  <xsl:template name="acc-groups">
    <xsl:variable name="node" select="$app/CurrentNode[@PartCounter][1]"/>
    <xsl:variable name="blobs" select="$app/xQELDataset[@Name = 'ListViewAccBlobs']/DATAPACKET/ROWDATA/ROW"/>
    <h2 id="acc-list-heading">
      <xsl:call-template name="text"><xsl:with-param name="key" select="'~AccessoriesFor'"/></xsl:call-template>
      <xsl:text> </xsl:text>
      <xsl:value-of select="$node/@Designation"/>
    </h2>
    <xsl:if test="$app/ErrorMessage/@Value != ''">
      <p class="acc-empty" role="status"><xsl:value-of select="$app/ErrorMessage/@Value"/></p>
    </xsl:if>
    <ul class="acc-groups">
      <xsl:for-each select="$app/xQELDataset[@Name = 'ListViewAccData']/DATAPACKET/ROWDATA/ROW">
        <xsl:variable name="sig" select="string(@SIG)"/>
        <xsl:variable name="key" select="string(@GroupKey)"/>
        <xsl:variable name="picture">
          <xsl:choose>
            <xsl:when test="@OverwriteImage = 'true'">
              <xsl:value-of select="$app/AccCategoryMapping/AccCategory[@Name = $key][1]/@Image"/>
            </xsl:when>
            <xsl:when test="contains($sig, '.')"><xsl:value-of select="concat('data/zup/', $sig)"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$blobs[@Item = $sig][1]/@SIG"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <li>
          <xsl:if test="@RecAcc = 'true'"><xsl:attribute name="class">acc-rec</xsl:attribute></xsl:if>
          <a class="acc-group" data-node-id="{concat($node/@Value, '/', @Interface)}">
            <xsl:attribute name="href">
              <xsl:call-template name="acc-href">
                <xsl:with-param name="node" select="concat($node/@Value, '/', @Interface)"/>
              </xsl:call-template>
            </xsl:attribute>
            <xsl:if test="$picture != ''">
              <img src="{$picture}" alt="" width="64" height="64"/>
            </xsl:if>
            <span class="acc-group-name">
              <xsl:value-of select="@Txt"/>
              <xsl:if test="@ConfIndependentAcc = 'true'"><sup>1)</sup></xsl:if>
            </span>
          </a>
        </li>
      </xsl:for-each>
    </ul>
    <xsl:if test="$node/@Configurable = 'true'">
      <p class="acc-note">
        <xsl:text>1) </xsl:text>
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~ConfIndependentAcc'"/></xsl:call-template>
      </p>
    </xsl:if>
  </xsl:template>

  <xsl:template name="acc-parts">
    <xsl:variable name="data" select="$app/ListViewData[@ViewParts][1]"/>
    <xsl:variable name="blobs" select="$app/xQELDataset[@Name = 'ListViewBlobs']/DATAPACKET/ROWDATA/ROW"/>
    <xsl:variable name="group" select="$app/TreeSiblings/Node[@NodeId = $accNode][1]/@Name"/>
    <h2 id="acc-list-heading">
      <xsl:choose>
        <xsl:when test="$group != ''"><xsl:value-of select="$group"/></xsl:when>
        <xsl:otherwise>
          <xsl:call-template name="text"><xsl:with-param name="key" select="'~Zubehoer'"/></xsl:call-template>
        </xsl:otherwise>
      </xsl:choose>
    </h2>
    <!-- What the screen shows, sent along by the add forms so that the
         buyer comes back to it; without a node (the list on its own) the
         forms go to the basket. -->
    <xsl:variable name="screenPage">
      <xsl:choose>
        <xsl:when test="$accNode != ''">QEL3WebMainAccV1</xsl:when>
        <xsl:otherwise>QEL3WebShopV1</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="screenFields">
      <xsl:if test="$accNode != ''">
        <input type="hidden" name="CurrentNode" value="{$accNode}"/>
        <xsl:for-each select="$app/IDCODE1[@Value != ''] | $app/IDCODE2[@Value != '']">
          <input type="hidden" name="{name()}" value="{@Value}"/>
        </xsl:for-each>
        <xsl:for-each select="$data/@ViewPart | $data/@MaxView | $data/@SortBy | $data/@SortDirection">
          <input type="hidden" name="{name()}" value="{.}"/>
        </xsl:for-each>
        <xsl:if test="$app/ListViewService/@Value = 'ShowListOfSelectedItems'">
          <input type="hidden" name="ListViewService" value="ShowListOfSelectedItems"/>
          <input type="hidden" name="SelectedPartNo" value="{$data/@SelectedPartNo}"/>
        </xsl:if>
      </xsl:if>
    </xsl:variable>
    <p class="acc-count">
      <xsl:call-template name="text"><xsl:with-param name="key" select="'~GefundeneEintraege'"/></xsl:call-template>
      <xsl:text>: </xsl:text>
      <xsl:value-of select="$data/@PartCounter"/>
    </p>
    <ul class="acc-parts">
      <xsl:for-each select="$app/xQELDataset[@Name = 'ListViewAccPartNoDesc']/DATAPACKET/ROWDATA/ROW">
        <xsl:variable name="partNo" select="string(@PartNo)"/>
        <xsl:variable name="pics" select="$blobs[@Item = $partNo][1]"/>
        <xsl:variable name="picture">
          <xsl:choose>
            <xsl:when test="$pics/@PIC != '' and not(contains($pics/@PIC, 'nopic'))"><xsl:value-of select="$pics/@PIC"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$pics/@SI0"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <li class="acc-part" data-part-no="{$partNo}">
          <xsl:if test="$picture != ''">
            <img src="{$picture}" alt="" width="64" height="64"/>
          </xsl:if>
          <div class="acc-part-text">
            <xsl:if test="@GT != ''"><p class="acc-part-group"><xsl:value-of select="@GT"/></p></xsl:if>
            <p class="acc-part-name">
              <xsl:choose>
                <xsl:when test="@HasChildren = '1' and $accNode != ''">
                  <a data-node-id="{concat($accNode, '/', $partNo)}">
                    <xsl:attribute name="href">
                      <xsl:call-template name="acc-href">
                        <xsl:with-param name="node" select="concat($accNode, '/', $partNo)"/>
                      </xsl:call-template>
                    </xsl:attribute>
                    <xsl:value-of select="@Designation"/>
                  </a>
                </xsl:when>
                <xsl:otherwise><xsl:value-of select="@Designation"/></xsl:otherwise>
              </xsl:choose>
            </p>
            <dl>
              <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~GridTeileNr'"/></xsl:call-template></dt>
              <dd class="acc-part-no">
                <a href="{concat('xQEL.asp?xR=QEL3WebDetailViewV1&amp;PartNo=', str:encode-uri($partNo, true()))}"><xsl:value-of select="$partNo"/></a>
              </dd>
              <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~GridTyp'"/></xsl:call-template></dt>
              <dd><xsl:value-of select="@Type"/></dd>
              <xsl:if test="@CustNo != ''">
                <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~MyIdentifier'"/></xsl:call-template></dt>
                <dd><xsl:value-of select="@CustNo"/></dd>
              </xsl:if>
              <xsl:if test="$app/WithPrice/@Value = 'X'">
                <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~YourPrice'"/></xsl:call-template></dt>
                <dd class="acc-part-price">
                  <xsl:choose>
                    <xsl:when test="@YourPrice != '' and @YourPrice != '-1'">
                      <xsl:value-of select="normalize-space(concat(@YourPrice, ' ', @Currency))"/>
                    </xsl:when>
                    <xsl:otherwise>
                      <xsl:call-template name="text"><xsl:with-param name="key" select="'~AufAnfrage'"/></xsl:call-template>
                    </xsl:otherwise>
                  </xsl:choose>
                </dd>
              </xsl:if>
            </dl>
            <xsl:choose>
              <!-- A part of a chosen length or configuration is added from its part page. -->
              <xsl:when test="@Theme = 'XHUB' or @Theme = 'FACE'">
                <a class="button acc-part-configure" href="{concat('xQEL.asp?xR=QEL3WebDetailViewV1&amp;PartNo=', str:encode-uri($partNo, true()))}">
                  <xsl:call-template name="text">
                    <xsl:with-param name="key" select="concat('~', substring('addVarLenToBasket', 1, 17 * (@Theme = 'XHUB')), substring('addConfToBasket', 1, 15 * (@Theme = 'FACE')))"/>
                  </xsl:call-template>
                </a>
              </xsl:when>
              <xsl:otherwise>
                <xsl:call-template name="add-to-basket">
                  <xsl:with-param name="partNo" select="$partNo"/>
                  <xsl:with-param name="packingUnit" select="@PackingUnit"/>
                  <xsl:with-param name="quantityUnit" select="@QuantityUnit"/>
                  <xsl:with-param name="page" select="string($screenPage)"/>
                  <xsl:with-param name="fields" select="$screenFields"/>
                </xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </div>
        </li>
      </xsl:for-each>
    </ul>
    <xsl:call-template name="acc-pages">
      <xsl:with-param name="data" select="$data"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="acc-pages">
    <xsl:param name="data"/>
    <xsl:variable name="page" select="number($data/@ViewPart)"/>
    <xsl:variable name="pages" select="number($data/@ViewParts)"/>
    <xsl:if test="$pages &gt; 1">
      <xsl:variable name="base">
        <xsl:call-template name="acc-href"><xsl:with-param name="node" select="$accNode"/></xsl:call-template>
        <xsl:value-of select="concat('&amp;MaxView=', str:encode-uri($data/@MaxView, true()), '&amp;SortDirection=')"/>
        <xsl:choose>
          <xsl:when test="$data/@SortDirection = 'up'">up</xsl:when>
          <xsl:otherwise>down</xsl:otherwise>
        </xsl:choose>
        <xsl:text>&amp;ViewPart=</xsl:text>
      </xsl:variable>
      <nav class="acc-pages" aria-label="Pages">
        <xsl:if test="$page &gt; 1">
          <a rel="prev" href="{concat($base, $page - 1)}">
            <xsl:call-template name="text"><xsl:with-param name="key" select="'~ZuVorigerSeiteWechseln'"/></xsl:call-template>
          </a>
        </xsl:if>
        <span><xsl:value-of select="concat($page, ' / ', $pages)"/></span>
        <xsl:if test="$page &lt; $pages">
          <a rel="next" href="{concat($base, $page + 1)}">
            <xsl:call-template name="text"><xsl:with-param name="key" select="'~ZuNaechsterSeiteWechseln'"/></xsl:call-template>
          </a>
        </xsl:if>
      </nav>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
